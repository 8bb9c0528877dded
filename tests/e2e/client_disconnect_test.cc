// Clients that vanish in the middle of a call, at the points that leave the
// server with half a request or with replies nobody reads. The frames are
// written by the tests' raw HTTP/2 client, since a gRPC client always ends
// its calls properly. Afterwards the same server must answer a proper client.
#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"
#include "tests/rpc/raw_http2_client.h"

namespace e2e {

using support::Hwinfod;
using support::kMachineId;
using support::kServiceHost;
using support::kServicePort;
namespace {

using rawh2::FrameBytes;
using rawh2::MessagePrefix;

constexpr std::string_view kClientMagic(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN);

std::string RequestHeaders(uint32_t stream_id) {
  return FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, stream_id, rawh2::StaticRequestBlock(kMethodPath));
}

std::string WholeCall(uint32_t stream_id) {
  hardware_information::ItemRequest request;
  request.set_item_name("machine_id");
  return RequestHeaders(stream_id) +
         FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, stream_id, rawh2::GrpcMessage(request.SerializeAsString()));
}

// Every receive gives up after a few seconds, as a bound against hangs.
constexpr int kReceiveTimeoutMs = 5000;

enum class Leaving { kReset, kHalfClose };

struct VanishCase {
  const char* label;
  std::function<std::string()> bytes;
  // Whether the bytes end on a frame boundary, so that a PING after them
  // shows when the server has taken them all in.
  bool whole_frames;
  int whole_calls;  // of which the server has then run every handler
  Leaving leaving;
};

void PrintTo(const VanishCase& c, std::ostream* out) {
  *out << c.label;
}

class ClientVanishesTest : public ::testing::TestWithParam<VanishCase> {};

TEST_P(ClientVanishesTest, ServerGoesOnServing) {
  constexpr int kRounds = 20;
  const VanishCase& c = GetParam();
  Hwinfod service;
  ASSERT_TRUE(service.Start());
  const std::string bytes = c.bytes();

  for (int round = 0; round < kRounds; ++round) {
    rawh2::Client connection(kServicePort, kReceiveTimeoutMs);
    ASSERT_TRUE(connection.connected());
    // The server's SETTINGS: it has accepted, and its session has begun.
    ASSERT_TRUE(connection.ReadUntil(NGHTTP2_SETTINGS)) << "round " << round;
    connection.SendRaw(bytes);
    ASSERT_FALSE(connection.send_failed()) << "round " << round;
    if (c.whole_frames) {
      connection.SendPing();
      ASSERT_FALSE(connection.send_failed());
      ASSERT_TRUE(connection.ReadUntil(NGHTTP2_PING, std::nullopt, NGHTTP2_FLAG_ACK)) << "round " << round;
    }
    c.leaving == Leaving::kReset ? connection.Reset() : connection.HalfClose();
  }
  ItemCall call = GetItem(NewChannel(), "machine_id");

  ASSERT_TRUE(service.Running()) << service.Diagnostics();
  ASSERT_TRUE(call.status.ok()) << Describe(call.status);
  EXPECT_EQ(call.reply.message(), std::string(kMachineId));
  ASSERT_TRUE(service.Stop());
  // One line for each whole call the vanished clients sent, and one for the
  // last call.
  std::string expected_console;
  const int calls = kRounds * c.whole_calls + 1;
  for (int i = 0; i < calls; ++i) expected_console += "GetMachineId() is called\n";
  EXPECT_EQ(service.Console(), expected_console);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ClientVanishesTest,
    ::testing::Values(VanishCase{"inside_the_preface", [] { return std::string(kClientMagic.substr(0, 10)); }, false, 0,
                                 Leaving::kHalfClose},
                      VanishCase{"inside_a_frame_header",
                                 [] { return rawh2::ClientPreface() + RequestHeaders(1).substr(0, 4); }, false, 0,
                                 Leaving::kReset},
                      VanishCase{"after_the_headers", [] { return rawh2::ClientPreface() + RequestHeaders(1); }, true,
                                 0, Leaving::kHalfClose},
                      // Within the first window, so the client breaks no flow control.
                      VanishCase{"inside_a_large_message",
                                 [] {
                                   return rawh2::ClientPreface() + RequestHeaders(1) +
                                          FrameBytes(NGHTTP2_DATA, 0, 1,
                                                     MessagePrefix(1 << 20) + std::string(16'000, 'a')) +
                                          FrameBytes(NGHTTP2_DATA, 0, 1, std::string(16'000, 'a'));
                                 },
                                 true, 0, Leaving::kReset},
                      VanishCase{"before_reading_the_reply", [] { return rawh2::ClientPreface() + WholeCall(1); }, true,
                                 1, Leaving::kReset},
                      VanishCase{"before_reading_many_replies",
                                 [] {
                                   std::string bytes = rawh2::ClientPreface();
                                   for (uint32_t stream_id = 1; stream_id < 400; stream_id += 2)
                                     bytes += WholeCall(stream_id);
                                   return bytes;
                                 },
                                 true, 200, Leaving::kReset}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
