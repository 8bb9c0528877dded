// What a hostile local client can do to the runtime, each on an in-process
// server with short limits: floods of resets, CONTINUATION frames, pings
// and settings, a window that never opens, a request trickled a byte at a
// time, and many large requests left unfinished. Each must cost bounded
// memory (the heap's peak while it runs), be cut off or held where the
// runtime says so, and never keep a second client from being served while
// it goes on; a request holds only the bytes it sent, and only while it
// makes progress.
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "rpc/client.h"
#include "rpc/grpc_wire.h"
#include "rpc/listener.h"
#include "tests/hardening/heap.h"
#include "tests/rpc/raw_http2_client.h"
#include "tests/rpc/test_server.h"

namespace hardening {
namespace {

using rawh2::Client;
using rawh2::Frame;
using rawh2::FrameBytes;
using rawh2::GrpcMessage;
using rawh2::StaticRequestBlock;
using rawh2::U32;

constexpr char kSay[] = "/echo.Echo/Say";
constexpr size_t kMiB = 1024 * 1024;

// Memory that the runtime may use beyond what a test accounts for: HPACK
// tables, session state, socket buffers copied in, allocator slack.
constexpr size_t kSlack = 8 * kMiB;

// The grpc-status of `stream`'s answer, or "reset" / "" (connection gone).
std::string ReadStatus(Client& client, uint32_t stream) {
  for (;;) {
    std::optional<Frame> frame = client.ReadFrame();
    if (!frame) return "";
    if (frame->stream_id != stream) continue;
    if (frame->type == NGHTTP2_RST_STREAM) return "reset";
    if (frame->type == NGHTTP2_HEADERS && !frame->Header("grpc-status").empty()) return frame->Header("grpc-status");
  }
}

// Samples the heap until stopped and keeps the highest figure.
class HeapPeak {
 public:
  HeapPeak()
      : baseline_(HeapInUse()), peak_(baseline_), sampler_([this] {
          while (!stop_) {
            size_t now = HeapInUse();
            if (now > peak_) peak_ = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }) {}
  ~HeapPeak() { Stop(); }

  // The highest growth over the figure at construction.
  size_t Growth() {
    Stop();
    return peak_ > baseline_ ? peak_ - baseline_ : 0;
  }

 private:
  void Stop() {
    if (stop_.exchange(true)) return;
    sampler_.join();
  }
  const size_t baseline_;
  std::atomic<size_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

// Runs `flood` on a thread of its own and, once it has begun, makes a call
// on a second connection, which must be answered while the flood goes on
// (within the raw client's receive time-out, a bound against stalls).
class WhileFlooding {
 public:
  WhileFlooding(TestServer& server, std::function<void(std::atomic<bool>& begun)> flood)
      : server_(server), flood_([this, flood] {
          flood(begun_);
          begun_ = true;
        }) {}
  ~WhileFlooding() { flood_.join(); }

  ::testing::AssertionResult SecondClientIsServed() {
    while (!begun_) std::this_thread::yield();
    Client other(server_.port());
    other.Handshake();
    other.SendUnary(1, kSay, "meanwhile");
    for (;;) {
      std::optional<Frame> frame = other.ReadFrame();
      if (!frame) return ::testing::AssertionFailure() << "the second client got no answer";
      if (frame->type == NGHTTP2_DATA && frame->stream_id == 1) {
        if (frame->payload == GrpcMessage("meanwhile")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the second client got a wrong answer";
      }
    }
  }

 private:
  TestServer& server_;
  std::atomic<bool> begun_{false};
  std::thread flood_;
};

// Sends `unit` up to `times` times in batches, until the server stops
// taking bytes (closed, or not reading) or the count is reached. Returns
// how many units went out.
int SendRepeatedly(Client& client, const std::function<std::string(int)>& unit, int times, std::atomic<bool>& begun,
                   int per_batch = 256) {
  int sent = 0;
  while (sent < times && !client.send_failed()) {
    std::string batch;
    for (int i = 0; i < per_batch && sent + i < times; ++i) batch += unit(sent + i);
    client.SendRaw(batch);
    sent += per_batch;
    begun = true;
  }
  return std::min(sent, times);
}

uint32_t GoAwayCode(const Frame& frame) {
  const auto* p = reinterpret_cast<const unsigned char*>(frame.payload.data());
  return uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
}

// The reset limit of the rapid-reset tests: a burst of 200, then 10 a
// second, so that a flood trips it early.
rpc::ServerOptions ResetLimitedOptions() {
  rpc::ServerOptions options;
  options.reset_burst = 200;
  options.reset_rate_per_second = 10;
  return options;
}

TEST(HostileClient, RapidResetOfCompleteCallsIsCutOffAfterTheBurst) {
  TestServer server(ResetLimitedOptions());
  HeapPeak heap;
  const std::string block = StaticRequestBlock(kSay);
  const std::string message = GrpcMessage("x");
  constexpr int kStreams = 100000;
  std::optional<Frame> goaway;
  bool closed = false;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port());
      flood.Handshake();
      SendRepeatedly(
          flood,
          [&](int i) {
            uint32_t stream = 2 * static_cast<uint32_t>(i) + 1;
            return FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, stream, block) +
                   FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, stream, message) +
                   FrameBytes(NGHTTP2_RST_STREAM, 0, stream, U32(NGHTTP2_CANCEL));
          },
          kStreams, begun);
      goaway = flood.ReadUntil(NGHTTP2_GOAWAY);
      closed = flood.WaitForClose();
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  ASSERT_TRUE(goaway) << "no GOAWAY after " << kStreams << " reset streams";
  EXPECT_TRUE(closed);
  // The calls that ran before the cut-off: the burst, and what was left of
  // the read (64 KiB) in which the limit tripped, since the session ignores
  // new streams only once its GOAWAY is out; never the flood. One call is
  // the second client's.
  const size_t unit = 3 * 9 + block.size() + message.size() + 4;
  EXPECT_LE(server.calls(), static_cast<int>(200 + 2 * 65536 / unit + 1));
  EXPECT_LT(heap.Growth(), kSlack);
}

TEST(HostileClient, RapidResetOfOpenedStreamsIsCutOffAfterTheBurst) {
  TestServer server(ResetLimitedOptions());
  HeapPeak heap;
  const std::string block = StaticRequestBlock(kSay);
  std::optional<Frame> goaway;
  int sent = 0;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port());
      flood.Handshake();
      sent = SendRepeatedly(
          flood,
          [&](int i) {
            uint32_t stream = 2 * static_cast<uint32_t>(i) + 1;
            return FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, stream, block) +
                   FrameBytes(NGHTTP2_RST_STREAM, 0, stream, U32(NGHTTP2_CANCEL));
          },
          100000, begun);
      goaway = flood.ReadUntil(NGHTTP2_GOAWAY);
      EXPECT_TRUE(flood.WaitForClose());
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  ASSERT_TRUE(goaway) << "no GOAWAY after " << sent << " opened and reset streams";
  EXPECT_EQ(server.calls(), 1);  // the second client's
  EXPECT_LT(heap.Growth(), kSlack);
}

TEST(HostileClient, HeadersThatNeverEndAreCutOff) {
  TestServer server;
  HeapPeak heap;
  // Each CONTINUATION carries 8 KiB of header fields that the runtime does
  // not keep; the block never ends.
  std::string fields;
  while (fields.size() < 8192) fields += std::string("\x00\x07x-flood\x7e", 10) + std::string(126, 'v');
  const std::string block = StaticRequestBlock(kSay);
  constexpr int kFrames = 10000;
  int sent = 0;
  bool closed = false;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port());
      flood.Handshake();
      flood.SendRaw(FrameBytes(NGHTTP2_HEADERS, 0, 1, block));
      sent = SendRepeatedly(
          flood, [&](int) { return FrameBytes(NGHTTP2_CONTINUATION, 0, 1, fields); }, kFrames, begun, 16);
      closed = flood.WaitForClose();
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  // The session refuses a header block of more than a few CONTINUATION
  // frames as a fatal error, and the connection ends.
  EXPECT_TRUE(closed);
  EXPECT_LT(sent, kFrames) << "the server took the whole flood";
  EXPECT_EQ(server.calls(), 1);  // the second client's
  EXPECT_LT(heap.Growth(), kSlack);
}

TEST(HostileClient, PingFloodEndsWithTooManyPings) {
  TestServer server;
  HeapPeak heap;
  std::optional<Frame> goaway;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port());
      flood.Handshake();
      // The flood does not read the acknowledgements either.
      SendRepeatedly(
          flood, [](int i) { return FrameBytes(NGHTTP2_PING, 0, 0, U32(i) + U32(i)); }, 100000, begun);
      goaway = flood.ReadUntil(NGHTTP2_GOAWAY);
      EXPECT_TRUE(flood.WaitForClose());
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  ASSERT_TRUE(goaway);
  EXPECT_EQ(GoAwayCode(*goaway), static_cast<uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM));
  EXPECT_EQ(goaway->payload.substr(8), "too_many_pings");
  EXPECT_LT(heap.Growth(), kSlack);
}

TEST(HostileClient, SettingsFloodFromAClientThatNeverReadsIsBounded) {
  TestServer server;
  HeapPeak heap;
  constexpr int kFrames = 200000;
  int sent = 0;
  bool send_failed = false;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port(), 1000);
      flood.Handshake();
      // Every SETTINGS frame asks for an acknowledgement that is never read.
      std::string settings = std::string("\x00\x04", 2) + U32(65535);
      sent = SendRepeatedly(
          flood, [&](int) { return FrameBytes(NGHTTP2_SETTINGS, 0, 0, settings); }, kFrames, begun);
      send_failed = flood.send_failed();
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  // The server stopped taking the flood: it closed the connection or no
  // longer read from it.
  EXPECT_TRUE(send_failed) << "the server took all " << sent << " SETTINGS frames";
  EXPECT_LT(heap.Growth(), kSlack);
}

TEST(HostileClient, RepliesHeldByAWindowThatNeverOpensAreBounded) {
  rpc::ServerOptions options;
  options.max_queued_reply_bytes = 2 * kMiB;
  TestServer server(options);
  HeapPeak heap;
  int refused = 0;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client flood(server.port());
      flood.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
      flood.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04", 2) + U32(0));
      // 200 calls for replies of 100 KB each, 20 MB in all, none of which
      // may leave.
      for (uint32_t stream = 1; stream < 400; stream += 2) flood.SendUnary(stream, "/echo.Echo/Big", "100000");
      begun = true;
      for (int seen = 0; refused < 179 && seen < 1000; ++seen) {
        std::optional<Frame> frame = flood.ReadFrame();
        if (!frame) break;
        if (frame->type == NGHTTP2_RST_STREAM) ++refused;
      }
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  // Replies are queued until they pass the bound (21 of 100,517 bytes with
  // their overhead); later calls are refused. One call is the second
  // client's.
  EXPECT_EQ(server.calls(), 21 + 1);
  EXPECT_EQ(refused, 200 - 21);
  EXPECT_LT(heap.Growth(), 2 * kMiB + kSlack);
}

TEST(HostileClient, AMaximumRequestTrickledAByteAtATimeIsServedInBoundedMemory) {
  TestServer server;
  HeapPeak heap;
  std::string status;
  {
    WhileFlooding flooding(server, [&](std::atomic<bool>& begun) {
      Client trickle(server.port(), 30000);
      trickle.Handshake();
      trickle.SendRequestHeaders(1, "/echo.Echo/Big", false);
      // Zeros ask Big for an empty reply: only the request is large.
      const std::string body = GrpcMessage(std::string(rpc::kDefaultMaxReceiveMessageBytes, '0'));
      const std::string last = FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1, body.substr(body.size() - 1));
      SendRepeatedly(
          trickle, [&](int i) { return FrameBytes(NGHTTP2_DATA, 0, 1, std::string(1, body[static_cast<size_t>(i)])); },
          static_cast<int>(body.size() - 1), begun, 4096);
      trickle.SendRaw(last);
      status = ReadStatus(trickle, 1);
    });
    EXPECT_TRUE(flooding.SecondClientIsServed());
  }
  EXPECT_EQ(status, "0");
  EXPECT_EQ(server.calls(), 2);  // the trickled call and the second client's
  EXPECT_LT(heap.Growth(), rpc::kDefaultMaxReceiveMessageBytes + kSlack);
}

// Opens `streams` request streams with HEADERS alone and never finishes
// them; returns how many the server refused with REFUSED_STREAM, read until
// silence.
int OpenUnfinishedStreams(Client& client, int streams) {
  const std::string block = StaticRequestBlock(kSay);
  std::string batch;
  for (int i = 0; i < streams; ++i) {
    batch += FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 2 * static_cast<uint32_t>(i) + 1, block);
  }
  client.SendRaw(batch);
  int refused = 0;
  while (std::optional<Frame> frame = client.ReadFrame()) {
    if (frame->type == NGHTTP2_RST_STREAM && frame->payload == U32(NGHTTP2_REFUSED_STREAM)) ++refused;
  }
  return refused;
}

TEST(HostileClient, UnfinishedStreamsAreBoundedPerConnectionAndOverAll) {
  rpc::ServerOptions options;
  options.max_open_streams_per_connection = 1000;
  options.max_open_streams_per_server = 1500;
  TestServer server(options);
  HeapPeak heap;
  Client first(server.port(), 500);
  first.Handshake();
  EXPECT_EQ(OpenUnfinishedStreams(first, 3000), 2000);
  // The connection holds its whole share: a new call is refused too, until
  // one of its streams goes.
  first.SendUnary(6001, kSay, "refused");
  EXPECT_EQ(ReadStatus(first, 6001), "reset");
  // A second connection gets what is left of the server's bound.
  Client second(server.port(), 500);
  second.Handshake();
  EXPECT_EQ(OpenUnfinishedStreams(second, 1000), 500);
  first.SendFrame(NGHTTP2_RST_STREAM, 0, 1, U32(NGHTTP2_CANCEL));
  first.SendUnary(6003, kSay, "served");
  EXPECT_EQ(ReadStatus(first, 6003), "0");
  EXPECT_LT(heap.Growth(), kSlack);
  // Another client is served once a flood connection leaves.
  first.Reset();
  Client other(server.port());
  other.Handshake();
  other.SendUnary(1, kSay, "meanwhile");
  EXPECT_EQ(ReadStatus(other, 1), "0");
}

TEST(HostileClient, LargeRequestsLeftUnfinishedAreBoundedOverAllConnections) {
  rpc::ServerOptions options;
  options.max_buffered_request_bytes = 16 * kMiB;
  TestServer server(options);
  HeapPeak heap;
  // Four connections, four streams each, every stream sending 1.5 MiB of a
  // message (the windows open at its prefix) and then nothing; requests
  // hold what they received.
  const std::string body = GrpcMessage(std::string(3 * kMiB / 2 - rpc::kMessagePrefixBytes, 'x'));
  std::vector<std::unique_ptr<Client>> clients;
  for (int c = 0; c < 4; ++c) {
    clients.push_back(std::make_unique<Client>(server.port(), 500));
    Client& client = *clients.back();
    client.Handshake();
    for (uint32_t stream = 1; stream < 8; stream += 2) {
      client.SendRequestHeaders(stream, "/echo.Echo/Big", false);
      for (size_t at = 0; at < body.size(); at += 16384) client.SendData(stream, body.substr(at, 16384), false);
    }
  }
  // Ten such requests and 1 MiB of an eleventh fit the bound; the bytes
  // past it are refused with RESOURCE_EXHAUSTED, for the eleventh request
  // and every later one. An accepted stream stays open without an answer,
  // so each client is read until silence.
  std::map<std::string, int> statuses;
  for (auto& client : clients) {
    while (std::optional<Frame> frame = client->ReadFrame()) {
      if (frame->type == NGHTTP2_HEADERS && !frame->Header("grpc-status").empty()) {
        ++statuses[frame->Header("grpc-status")];
      }
    }
  }
  EXPECT_EQ(statuses["8"], 16 - 10);
  EXPECT_EQ(statuses.size(), 1u);
  EXPECT_LT(heap.Growth(), 16 * kMiB + kSlack);
  // Other clients are served meanwhile.
  Client other(server.port());
  other.Handshake();
  other.SendUnary(1, kSay, "meanwhile");
  EXPECT_EQ(ReadStatus(other, 1), "0");
}

// Sixteen streams that send only a message prefix, announcing lengths that
// add up to the whole request budget (64 MiB), on one connection or spread
// over four: about a hundred bytes on the wire must not keep other clients
// from being served, and the stalled streams are reset (CANCEL) once they
// make no progress for the stall time-out.
struct PrefixOnlyCase {
  int connections;
};

class PrefixOnlyRequests : public ::testing::TestWithParam<PrefixOnlyCase> {};

TEST_P(PrefixOnlyRequests, HoldNoBudgetAndAreResetWhenTheyStall) {
  rpc::ServerOptions options;
  options.request_stall_timeout_ms = 300;
  TestServer server(options);
  constexpr int kStreams = 16;
  const int per_connection = kStreams / GetParam().connections;
  // Each announces 4 MiB with its prefix: 64 MiB in all.
  const std::string prefix = rawh2::MessagePrefix(static_cast<uint32_t>(4 * kMiB - rpc::kMessagePrefixBytes));
  std::vector<std::unique_ptr<Client>> attackers;
  for (int c = 0; c < GetParam().connections; ++c) {
    attackers.push_back(std::make_unique<Client>(server.port(), 5000));
    Client& attacker = *attackers.back();
    attacker.Handshake();
    for (int i = 0; i < per_connection; ++i) {
      uint32_t stream = 1 + 2 * static_cast<uint32_t>(i);
      attacker.SendRequestHeaders(stream, "/echo.Echo/Big", false);
      attacker.SendData(stream, prefix, false);
    }
  }
  // Let the server take every prefix in; then other clients must be served
  // while the attackers stay silent.
  for (auto& attacker : attackers) attacker->SendPing();
  for (auto& attacker : attackers) ASSERT_TRUE(attacker->ReadUntil(NGHTTP2_PING, 0, NGHTTP2_FLAG_ACK));
  for (uint32_t stream = 1; stream < 2 * 4; stream += 2) {
    Client other(server.port());
    other.Handshake();
    other.SendUnary(1, kSay, "meanwhile");
    EXPECT_EQ(ReadStatus(other, 1), "0") << "call " << stream;
  }
  // The stalled streams are reset with CANCEL, which returns their bytes.
  int cancelled = 0;
  for (auto& attacker : attackers) {
    for (int seen = 0; seen < per_connection;) {
      std::optional<Frame> frame = attacker->ReadFrame();
      if (!frame) break;
      if (frame->type != NGHTTP2_RST_STREAM) continue;
      ++seen;
      if (frame->payload == U32(NGHTTP2_CANCEL)) ++cancelled;
    }
  }
  EXPECT_EQ(cancelled, kStreams);
}

INSTANTIATE_TEST_SUITE_P(OneOrFourConnections, PrefixOnlyRequests,
                         ::testing::Values(PrefixOnlyCase{1}, PrefixOnlyCase{4}),
                         [](const auto& info) { return std::to_string(info.param.connections) + "Connections"; });

// A connection that really sends large requests and leaves them unfinished
// holds at most its share of the budget: past it its requests are refused,
// and a second connection is still served.
TEST(HostileClient, OneConnectionHoldsAtMostItsShareOfTheRequestBudget) {
  rpc::ServerOptions options;
  options.max_buffered_request_bytes = 16 * kMiB;
  options.max_connection_request_bytes = 4 * kMiB;
  TestServer server(options);
  HeapPeak heap;
  Client greedy(server.port());
  greedy.Handshake();
  // Eight messages of 1 MiB each, one after the other (the windows open at
  // their prefixes), none ended: four fill the share, the rest are refused.
  const std::string body = GrpcMessage(std::string(kMiB - rpc::kMessagePrefixBytes, 'x'));
  for (uint32_t stream = 1; stream < 16; stream += 2) {
    greedy.SendRequestHeaders(stream, "/echo.Echo/Big", false);
    for (size_t at = 0; at < body.size(); at += 16384) greedy.SendData(stream, body.substr(at, 16384), false);
  }
  std::map<std::string, int> statuses;
  while (std::optional<Frame> frame = greedy.ReadFrame()) {
    if (frame->type == NGHTTP2_HEADERS && !frame->Header("grpc-status").empty()) {
      ++statuses[frame->Header("grpc-status")];
    }
  }
  EXPECT_EQ(statuses["8"], 8 - 4);
  EXPECT_EQ(statuses.size(), 1u);
  Client other(server.port());
  other.Handshake();
  other.SendUnary(1, kSay, "meanwhile");
  EXPECT_EQ(ReadStatus(other, 1), "0");
  EXPECT_LT(heap.Growth(), 4 * kMiB + kSlack);
}

// A client that keeps calling and reads its replies slowly, always 16 MB
// behind: every reply must arrive (the server keeps taking frames from its
// session when the socket took all it had, not only when the socket asks
// for more), and what the server has sent must not stay in its output
// buffer, which would otherwise grow by everything sent while it never
// empties.
TEST(HostileClient, OutputAlreadySentIsReleasedForAClientThatKeepsCalling) {
  rpc::ServerOptions options;
  options.max_queued_reply_bytes = 64 * kMiB;
  TestServer server(options);
  HeapPeak heap;
  Client slow(server.port(), 10000);
  slow.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
  // Windows that never hold a reply back: only the socket does.
  slow.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04", 2) + U32(1 << 24));
  slow.SendFrame(NGHTTP2_WINDOW_UPDATE, 0, 0, U32(0x7fff0000));
  constexpr int kCalls = 500;   // 100 KB each: 50 MB in all
  constexpr int kBehind = 160;  // replies not yet read: 16 MB
  size_t data_bytes = 0;
  int answered = 0;
  for (int call = 0; call < kCalls + kBehind && answered < kCalls; ++call) {
    if (call < kCalls) slow.SendUnary(1 + 2 * static_cast<uint32_t>(call), "/echo.Echo/Big", "100000");
    // Read until the replies read are kBehind calls behind.
    while (answered < kCalls && answered < call + 1 - kBehind) {
      std::optional<Frame> frame = slow.ReadFrame();
      ASSERT_TRUE(frame) << "call " << call << ", " << answered << " answered, " << data_bytes << " bytes";

      if (frame->type == NGHTTP2_DATA) data_bytes += frame->payload.size();
      if (frame->type == NGHTTP2_HEADERS && frame->Header("grpc-status") == "0") ++answered;
    }
  }
  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(data_bytes, kCalls * (100000 + rpc::kMessagePrefixBytes));
  EXPECT_LT(heap.Growth(), 16 * kMiB + kSlack);
}

// Replies held by windows that never open, on four connections: each
// connection's bound alone would let them hold four times it; the server's
// bound refuses new calls on every connection past it.
TEST(HostileClient, RepliesHeldOnManyConnectionsAreBoundedInAll) {
  rpc::ServerOptions options;
  options.max_queued_reply_bytes = 2 * kMiB;
  options.max_server_queued_reply_bytes = 3 * kMiB;
  TestServer server(options);
  HeapPeak heap;
  std::vector<std::unique_ptr<Client>> clients;
  int refused = 0;
  for (int c = 0; c < 4; ++c) {
    clients.push_back(std::make_unique<Client>(server.port(), 500));
    Client& client = *clients.back();
    client.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
    client.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04", 2) + U32(0));
    // 30 calls for replies of 100 KB each, 3 MB per connection.
    for (uint32_t stream = 1; stream < 60; stream += 2) client.SendUnary(stream, "/echo.Echo/Big", "100000");
    while (std::optional<Frame> frame = client.ReadFrame()) {
      if (frame->type == NGHTTP2_RST_STREAM) ++refused;
    }
  }
  // Replies are queued until the server's bound is passed (32 of 100,517
  // bytes with their overhead): 21 on the first connection (its own bound),
  // 11 on the second, none after (without the server's bound, 21 on each).
  EXPECT_EQ(server.calls(), 32);
  EXPECT_EQ(refused, 4 * 30 - 32);
  EXPECT_LT(heap.Growth(), 3 * kMiB + kSlack);
  clients.clear();
  // Closing the connections gives the budget back: calls are served again.
  Client other(server.port());
  other.Handshake();
  other.SendUnary(1, kSay, "meanwhile");
  EXPECT_EQ(ReadStatus(other, 1), "0");
}

// The runtime's client against a hostile server that floods PINGs and
// never reads: every PING asks for an acknowledgement the client cannot
// send, and its unsent output must stay bounded (it stops reading) until
// the call ends with an error by its deadline.
TEST(HostileServer, PingFloodToAClientThatCannotSendIsBounded) {
  base::StatusOr<rpc::Listener> listener = rpc::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.status().message();
  std::atomic<size_t> flooded{0};
  std::thread server([&] {
    pollfd ready{listener->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 3000), 1);
    int fd = accept4(listener->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    timeval timeout{0, 200'000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string batch = FrameBytes(NGHTTP2_SETTINGS, 0, 0, "");
    for (int i = 0; i < 4096; ++i) batch += FrameBytes(NGHTTP2_PING, 0, 0, U32(i) + U32(i));
    // 64 MB of pings at most, until the client stops taking them.
    for (int sent = 0; sent < 1000; ++sent) {
      if (send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(batch.size())) break;
      flooded += batch.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close(fd);
  });
  HeapPeak heap;
  rpc::ClientOptions options;
  options.timeout_ms = 1000;
  base::StatusOr<rpc::UnaryAnswer> answer = rpc::CallUnary(listener->address(), kSay, "hello", options);
  size_t growth = heap.Growth();
  server.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.status().code(), base::StatusCode::kDeadlineExceeded) << answer.status().message();
  EXPECT_LT(flooded.load(), 64u * kMiB) << "the client took the whole flood";
  EXPECT_LT(growth, kSlack);
}

}  // namespace
}  // namespace hardening
