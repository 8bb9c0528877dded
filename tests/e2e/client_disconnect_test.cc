// Clients that vanish in the middle of a call, at the points that leave the
// server with half a request or with replies nobody reads. The frames are
// written by hand on a plain socket, since a gRPC client always ends its
// calls properly. Afterwards the same server must answer a proper client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {

using support::Hwinfod;
using support::kMachineId;
using support::kServiceHost;
using support::kServicePort;
namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr uint8_t kData = 0x0, kHeaders = 0x1, kSettings = 0x4, kPing = 0x6;
constexpr uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4;

std::string Frame(uint8_t type, uint8_t flags, uint32_t stream_id, std::string_view payload) {
  const size_t length = payload.size();
  std::string frame = {static_cast<char>(length >> 16),    static_cast<char>(length >> 8),
                       static_cast<char>(length),          static_cast<char>(type),
                       static_cast<char>(flags),           static_cast<char>(stream_id >> 24),
                       static_cast<char>(stream_id >> 16), static_cast<char>(stream_id >> 8),
                       static_cast<char>(stream_id)};
  return frame.append(payload);
}

// HPACK "literal header field without indexing, new name", without Huffman
// coding; every name and value here is shorter than 127 bytes.
std::string LiteralHeader(std::string_view name, std::string_view value) {
  std::string field(1, '\0');
  field.push_back(static_cast<char>(name.size()));
  field.append(name);
  field.push_back(static_cast<char>(value.size()));
  return field.append(value);
}

std::string ConnectionStart() {
  return std::string(kClientPreface) + Frame(kSettings, 0, 0, "");
}

std::string RequestHeaders(uint32_t stream_id) {
  std::string block = LiteralHeader(":method", "POST") + LiteralHeader(":scheme", "http") +
                      LiteralHeader(":path", kMethodPath) + LiteralHeader(":authority", "127.0.0.1:50051") +
                      LiteralHeader("content-type", "application/grpc") + LiteralHeader("te", "trailers");
  return Frame(kHeaders, kEndHeaders, stream_id, block);
}

// The 5-byte gRPC prefix (not compressed, big-endian length) of a message.
std::string MessagePrefix(uint32_t length) {
  return {'\0', static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

std::string WholeCall(uint32_t stream_id) {
  hardware_information::ItemRequest request;
  request.set_item_name("machine_id");
  const std::string message = request.SerializeAsString();
  return RequestHeaders(stream_id) +
         Frame(kData, kEndStream, stream_id, MessagePrefix(static_cast<uint32_t>(message.size())) + message);
}

// A plain TCP connection to the service, spoken to in hand-written frames.
// Every receive gives up after a few seconds, as a bound against hangs.
class RawConnection {
 public:
  RawConnection() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval bound{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kServicePort);
    inet_pton(AF_INET, kServiceHost, &address.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(fd_); }

  bool connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads the server's frames until one of `type` with all of `flags` set.
  bool AwaitFrame(uint8_t type, uint8_t flags) {
    for (;;) {
      std::string header = Read(9);
      if (header.size() < 9) return false;
      const size_t length = (static_cast<uint8_t>(header[0]) << 16) | (static_cast<uint8_t>(header[1]) << 8) |
                            static_cast<uint8_t>(header[2]);
      if (Read(length).size() < length) return false;
      if (static_cast<uint8_t>(header[3]) == type && (static_cast<uint8_t>(header[4]) & flags) == flags) return true;
    }
  }

  // Leaves with a reset: the server's next read or write fails.
  void Reset() {
    linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd_);
    fd_ = -1;
  }

  // Leaves with an end of stream: the server reads the end.
  void HalfClose() { shutdown(fd_, SHUT_WR); }

 private:
  std::string Read(size_t n) {
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(fd_, bytes.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }

  int fd_;
  bool connected_ = false;
};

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
    RawConnection connection;
    ASSERT_TRUE(connection.connected());
    // The server's SETTINGS: it has accepted, and its session has begun.
    ASSERT_TRUE(connection.AwaitFrame(kSettings, 0)) << "round " << round;
    ASSERT_TRUE(connection.Send(bytes)) << "round " << round;
    if (c.whole_frames) {
      ASSERT_TRUE(connection.Send(Frame(kPing, 0, 0, std::string(8, '\0'))));
      ASSERT_TRUE(connection.AwaitFrame(kPing, kAck)) << "round " << round;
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
    ::testing::Values(VanishCase{"inside_the_preface", [] { return std::string(kClientPreface.substr(0, 10)); }, false,
                                 0, Leaving::kHalfClose},
                      VanishCase{"inside_a_frame_header",
                                 [] { return ConnectionStart() + RequestHeaders(1).substr(0, 4); }, false, 0,
                                 Leaving::kReset},
                      VanishCase{"after_the_headers", [] { return ConnectionStart() + RequestHeaders(1); }, true, 0,
                                 Leaving::kHalfClose},
                      // Within the first window, so the client breaks no flow control.
                      VanishCase{"inside_a_large_message",
                                 [] {
                                   return ConnectionStart() + RequestHeaders(1) +
                                          Frame(kData, 0, 1, MessagePrefix(1 << 20) + std::string(16'000, 'a')) +
                                          Frame(kData, 0, 1, std::string(16'000, 'a'));
                                 },
                                 true, 0, Leaving::kReset},
                      VanishCase{"before_reading_the_reply", [] { return ConnectionStart() + WholeCall(1); }, true, 1,
                                 Leaving::kReset},
                      VanishCase{"before_reading_many_replies",
                                 [] {
                                   std::string bytes = ConnectionStart();
                                   for (uint32_t stream_id = 1; stream_id < 400; stream_id += 2)
                                     bytes += WholeCall(stream_id);
                                   return bytes;
                                 },
                                 true, 200, Leaving::kReset}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
