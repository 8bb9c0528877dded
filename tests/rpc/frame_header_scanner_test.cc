#include "rpc/frame_header_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rpc/raw_http2_client.h"

namespace {

// A client's bytes (preface, then frames of several sizes, one with a
// payload longer than a read) given to the scanner in reads of one size:
// every header is reported once, whole, wherever the reads cut it.
class FrameHeaderScannerTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FrameHeaderScannerTest, ReportsEveryHeaderWhereverReadsCutIt) {
  struct Sent {
    uint8_t type;
    uint8_t flags;
    uint32_t stream_id;
    std::string payload;
  };
  const std::vector<Sent> frames = {
      {NGHTTP2_SETTINGS, 0, 0, ""},
      {NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 1, std::string(40, 'h')},
      {NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1, std::string(1000, 'd')},
      {NGHTTP2_PING, 0, 0, std::string(8, 'p')},
      // The reserved bit of the stream identifier is not part of it.
      {NGHTTP2_DATA, 0, 0x80000003u, std::string(3, 'd')},
      {NGHTTP2_WINDOW_UPDATE, 0, 0x7fffffffu, std::string(4, 'w')},
  };
  std::string bytes = rawh2::ClientPreface().substr(0, NGHTTP2_CLIENT_MAGIC_LEN);
  for (const Sent& f : frames) {
    std::string frame = rawh2::FrameBytes(f.type, f.flags, f.stream_id, f.payload);
    if (f.stream_id & 0x80000000u) frame[5] = static_cast<char>(frame[5] | 0x80);  // FrameBytes clears it
    bytes += frame;
  }

  rpc::FrameHeaderScanner scanner;
  std::vector<rpc::FrameHeader> seen;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = 0; at < bytes.size(); at += GetParam()) {
    size_t n = std::min(GetParam(), bytes.size() - at);
    scanner.Scan(data + at, n, [&](const rpc::FrameHeader& header) { seen.push_back(header); });
  }

  ASSERT_EQ(seen.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(seen[i].type, frames[i].type);
    EXPECT_EQ(seen[i].flags, frames[i].flags);
    EXPECT_EQ(seen[i].stream_id, static_cast<int32_t>(frames[i].stream_id & 0x7fffffffu));
    EXPECT_EQ(seen[i].length, frames[i].payload.size());
  }
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, FrameHeaderScannerTest, ::testing::Values(1, 2, 7, 9, 10, 24, 100, 65536),
                         [](const auto& info) { return "by_" + std::to_string(info.param); });

}  // namespace
