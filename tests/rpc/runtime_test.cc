// The runtime as a peer sees it on the wire, with raw HTTP/2 frames: what it
// announces, how it answers well-formed and malformed unary calls, and the
// connection policies (preface deadline, keepalive, client pings, clients
// that never read).
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rpc/client.h"
#include "rpc/grpc_wire.h"
#include "tests/rpc/raw_http2_client.h"
#include "tests/rpc/test_server.h"

namespace {

using rawh2::Client;
using rawh2::Frame;
using rawh2::GrpcMessage;
using rawh2::MessagePrefix;

constexpr char kSay[] = "/echo.Echo/Say";

struct Answer {
  std::string http_status;
  std::string grpc_status;
  std::string grpc_message;
  std::string data;  // DATA payloads, prefix included
  bool reset = false;
};

// Reads the answer on `stream` up to its end (END_STREAM or RST_STREAM).
Answer ReadAnswer(Client& client, uint32_t stream) {
  Answer answer;
  for (;;) {
    std::optional<Frame> frame = client.ReadFrame();
    if (!frame) {
      ADD_FAILURE() << "connection ended before the answer on stream " << stream;
      return answer;
    }
    if (frame->stream_id != stream) continue;
    if (frame->type == NGHTTP2_HEADERS) {
      if (answer.http_status.empty()) answer.http_status = frame->Header(":status");
      if (!frame->Header("grpc-status").empty()) {
        answer.grpc_status = frame->Header("grpc-status");
        answer.grpc_message = frame->Header("grpc-message");
      }
    } else if (frame->type == NGHTTP2_DATA) {
      answer.data += frame->payload;
    } else if (frame->type == NGHTTP2_RST_STREAM) {
      answer.reset = true;
      return answer;
    }
    if (frame->flags & NGHTTP2_FLAG_END_STREAM) return answer;
  }
}

TEST(Runtime, AnnouncesOnlyTheMaximumFrameSize) {
  TestServer server;
  Client client(server.port());
  client.SendPreface();
  std::optional<Frame> first = client.ReadFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, NGHTTP2_SETTINGS);
  EXPECT_EQ(first->flags, 0);
  // One entry: identifier 5 (SETTINGS_MAX_FRAME_SIZE), value 16,384.
  EXPECT_EQ(first->payload, std::string("\x00\x05\x00\x00\x40\x00", 6));
  // Then only the acknowledgement of our settings: no window update, no ping.
  std::optional<Frame> second = client.ReadFrame();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, NGHTTP2_SETTINGS);
  EXPECT_EQ(second->flags, NGHTTP2_FLAG_ACK);
}

TEST(Runtime, AnswersAUnaryCallWithHeadersDataAndTrailers) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  client.SendUnary(1, kSay, "hello");
  std::vector<Frame> frames;
  while (frames.size() < 3) {
    std::optional<Frame> frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    if (frame->stream_id == 1) frames.push_back(*frame);
  }
  EXPECT_EQ(frames[0].type, NGHTTP2_HEADERS);
  EXPECT_EQ(frames[0].Header(":status"), "200");
  EXPECT_EQ(frames[0].Header("content-type"), "application/grpc");
  EXPECT_FALSE(frames[0].flags & NGHTTP2_FLAG_END_STREAM);
  EXPECT_EQ(frames[1].type, NGHTTP2_DATA);
  EXPECT_EQ(frames[1].payload, GrpcMessage("hello"));
  EXPECT_EQ(frames[2].type, NGHTTP2_HEADERS);
  EXPECT_TRUE(frames[2].flags & NGHTTP2_FLAG_END_STREAM);
  EXPECT_EQ(frames[2].headers, (std::vector<std::pair<std::string, std::string>>{{"grpc-status", "0"}}));
}

// A malformed or refused call, sent as raw frames, and the answer it gets.
struct CallCase {
  const char* name;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // replaced or added; "" removes
  std::vector<std::string> data;                             // DATA frames; the last ends the stream
  std::string http_status;
  std::string grpc_status;
  std::string grpc_message;  // as received (percent-encoded)
  int handler_calls;
};

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.name;
}

class CallCaseTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallCaseTest, Answer) {
  const CallCase& c = GetParam();
  TestServer server;
  Client client(server.port());
  client.Handshake();
  client.SendRequestHeaders(1, c.path, c.data.empty(), c.headers);
  for (size_t i = 0; i < c.data.size(); ++i) client.SendData(1, c.data[i], i + 1 == c.data.size());
  Answer answer = ReadAnswer(client, 1);
  EXPECT_EQ(answer.http_status, c.http_status);
  EXPECT_EQ(answer.grpc_status, c.grpc_status);
  EXPECT_EQ(answer.grpc_message, c.grpc_message);
  if (c.grpc_status != "0") {
    EXPECT_EQ(answer.data, "");
  }
  // The connection still serves well-formed calls afterwards.
  client.SendUnary(3, kSay, "after");
  EXPECT_EQ(ReadAnswer(client, 3).data, GrpcMessage("after"));
  EXPECT_EQ(server.calls(), c.handler_calls + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallCaseTest,
    ::testing::Values(
        CallCase{"ok_message_split_across_frames", kSay, {}, {MessagePrefix(6) + "ab", "cd", "ef"}, "200", "0", "", 1},
        CallCase{"ok_empty_message", kSay, {}, {GrpcMessage("")}, "200", "0", "", 1},
        CallCase{"content_type_with_proto_subtype",
                 kSay,
                 {{"content-type", "application/grpc+proto"}},
                 {GrpcMessage("x")},
                 "200",
                 "0",
                 "",
                 1},
        CallCase{"error_status_percent_encoded",
                 "/echo.Echo/Fail",
                 {},
                 {GrpcMessage("")},
                 "200",
                 "3",
                 "bad %C3%BC 100%25",
                 1},
        CallCase{"unknown_method",
                 "/echo.Echo/say",
                 {},
                 {GrpcMessage("")},
                 "200",
                 "12",
                 "unknown method say for service echo.Echo",
                 0},
        CallCase{
            "unknown_service", "/echo.Other/Say", {}, {GrpcMessage("")}, "200", "12", "unknown service echo.Other", 0},
        CallCase{"malformed_path", "/Say", {}, {GrpcMessage("")}, "200", "12", "malformed method name: \"/Say\"", 0},
        CallCase{"wrong_content_type",
                 kSay,
                 {{"content-type", "application/json"}},
                 {GrpcMessage("x")},
                 "415",
                 "13",
                 "grpc: invalid request content-type",
                 0},
        CallCase{"missing_content_type",
                 kSay,
                 {{"content-type", ""}},
                 {GrpcMessage("x")},
                 "415",
                 "13",
                 "grpc: invalid request content-type",
                 0},
        CallCase{"gzip_encoding",
                 kSay,
                 {{"grpc-encoding", "gzip"}},
                 {GrpcMessage("x", 1)},
                 "200",
                 "12",
                 "grpc: Decompressor is not installed for grpc-encoding \"gzip\"",
                 0},
        CallCase{
            "identity_encoding_is_fine", kSay, {{"grpc-encoding", "identity"}}, {GrpcMessage("x")}, "200", "0", "", 1},
        CallCase{"compressed_flag_without_encoding",
                 kSay,
                 {},
                 {GrpcMessage("x", 1)},
                 "200",
                 "13",
                 "grpc: compressed flag set with identity or empty encoding",
                 0},
        CallCase{"invalid_compressed_flag",
                 kSay,
                 {},
                 {GrpcMessage("x", 7)},
                 "200",
                 "13",
                 "grpc: invalid compressed flag",
                 0},
        CallCase{"no_message", kSay, {}, {}, "200", "13", "grpc: the request ended without a message", 0},
        CallCase{"ends_inside_prefix",
                 kSay,
                 {},
                 {std::string("\0\0", 2)},
                 "200",
                 "13",
                 "grpc: the request ended without a message",
                 0},
        CallCase{"ends_inside_message",
                 kSay,
                 {},
                 {MessagePrefix(10) + "abc"},
                 "200",
                 "13",
                 "grpc: the request ended inside its message",
                 0},
        CallCase{"two_messages",
                 kSay,
                 {},
                 {GrpcMessage("a") + GrpcMessage("b")},
                 "200",
                 "13",
                 "grpc: more than one request message in a unary call",
                 0},
        CallCase{"larger_than_the_limit",
                 kSay,
                 {},
                 {MessagePrefix(4 * 1024 * 1024 + 1)},
                 "200",
                 "8",
                 "grpc: received message larger than max (4194305 vs. 4194304)",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends `block` as one HEADERS frame followed by as many CONTINUATION
// frames as the 16 KiB frame size asks for.
void SendHeaderBlock(Client& client, uint32_t stream, const std::string& block, bool end_stream) {
  constexpr size_t kFrame = 16384;
  for (size_t at = 0; at < block.size() || at == 0; at += kFrame) {
    bool last = at + kFrame >= block.size();
    uint8_t flags = (last ? NGHTTP2_FLAG_END_HEADERS : 0) | (at == 0 && end_stream ? NGHTTP2_FLAG_END_STREAM : 0);
    client.SendFrame(at == 0 ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION, flags, stream, block.substr(at, kFrame));
  }
}

// A :path or grpc-encoding echoed whole into grpc-message would make
// trailers larger than one header block may be; the echo is cut, and the
// call ends at once either way.
TEST(Runtime, HugeEchoedNamesAreCutAndTheCallEnds) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  // The first 200 bytes, percent-encoded, and a mark that they were cut.
  std::string cut_percents;
  for (int i = 0; i < 200; ++i) cut_percents += "%25";
  // grpc-encoding comes on connections of its own, through an encoder that
  // may index it (the raw client sends its blocks in one frame).
  Client encoding_client(server.port());
  encoding_client.Handshake();
  rawh2::RequestHeaderEncoder encoder;
  uint32_t encoding_stream = 1;
  uint32_t stream = 1;
  for (size_t size : {30000, 60000}) {
    SCOPED_TRACE(size);
    const std::string percents(size, '%');
    SendHeaderBlock(client, stream, rawh2::StaticRequestBlock("/" + percents), true);
    Answer answer = ReadAnswer(client, stream);
    EXPECT_EQ(answer.grpc_status, "12");
    EXPECT_EQ(answer.grpc_message, "malformed method name: \"/" + cut_percents.substr(3) + "...\"");
    stream += 2;
    const std::string long_method = "/echo.Echo/" + std::string(size, 'm');
    SendHeaderBlock(client, stream, rawh2::StaticRequestBlock(long_method), true);
    answer = ReadAnswer(client, stream);
    EXPECT_EQ(answer.grpc_status, "12");
    EXPECT_EQ(answer.grpc_message, "unknown method " + std::string(200, 'm') + "... for service echo.Echo");
    stream += 2;
    SendHeaderBlock(encoding_client, encoding_stream, encoder.Block(kSay, {{"grpc-encoding", percents}}), false);
    encoding_client.SendData(encoding_stream, GrpcMessage("x", 1), true);
    answer = ReadAnswer(encoding_client, encoding_stream);
    EXPECT_EQ(answer.grpc_status, "12");
    EXPECT_EQ(answer.grpc_message, "grpc: Decompressor is not installed for grpc-encoding \"" + cut_percents + "...\"");
    encoding_stream += 2;
  }
  // The connection still serves a normal call.
  client.SendUnary(stream, kSay, "after");
  EXPECT_EQ(ReadAnswer(client, stream).data, GrpcMessage("after"));
}

// Should a reply still be too large to send (here with no cut at all), its
// stream is reset rather than left open.
TEST(Runtime, AReplyThatCannotBeSentResetsItsStream) {
  rpc::ServerOptions options;
  options.max_echoed_name_bytes = SIZE_MAX;
  TestServer server(options);
  Client client(server.port());
  client.Handshake();
  SendHeaderBlock(client, 1, rawh2::StaticRequestBlock("/" + std::string(30000, '%')), true);
  std::optional<Frame> reset = client.ReadUntil(NGHTTP2_RST_STREAM, 1);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->payload, std::string("\x00\x00\x00\x02", 4));  // INTERNAL_ERROR
  client.SendUnary(3, kSay, "after");
  EXPECT_EQ(ReadAnswer(client, 3).data, GrpcMessage("after"));
}

// Reads `stream`'s answer up to its trailers and returns the DATA bytes,
// noting whether a GOAWAY came on the way.
std::string ReadWholeReply(Client& client, uint32_t stream, bool* goaway) {
  std::string data;
  while (std::optional<Frame> frame = client.ReadFrame()) {
    if (frame->type == NGHTTP2_GOAWAY) *goaway = true;
    if (frame->stream_id != stream) continue;
    if (frame->type == NGHTTP2_DATA) data += frame->payload;
    if (frame->type == NGHTTP2_RST_STREAM || (frame->flags & NGHTTP2_FLAG_END_STREAM)) break;
  }
  return data;
}

// The client side of the preface with windows opened as wide as they go.
void HandshakeWithWideWindows(Client& client) {
  client.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
  client.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04\x7f\xff\xff\xff", 6));
  client.SendFrame(NGHTTP2_WINDOW_UPDATE, 0, 0, rawh2::U32(0x7fff0000));
  client.SendSettingsAck();
}

// A connection that ends with GOAWAY (here for too many pings) still sends
// the whole of a reply larger than the output buffer, then closes.
TEST(Runtime, AConnectionMarkedForClosingSendsItsFinalRepliesFirst) {
  TestServer server;
  Client client(server.port());
  HandshakeWithWideWindows(client);
  std::string pings;
  for (int i = 0; i < 4; ++i) pings += rawh2::FrameBytes(NGHTTP2_PING, 0, 0, std::string(8, '\0'));
  client.SendRaw(
      rawh2::FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 1, rawh2::StaticRequestBlock("/echo.Echo/Big")) +
      rawh2::FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1, GrpcMessage("1000000")) + pings);
  bool goaway = false;
  EXPECT_EQ(ReadWholeReply(client, 1, &goaway).size(), 1000000u + 5);
  EXPECT_TRUE(goaway || client.ReadUntil(NGHTTP2_GOAWAY));
  EXPECT_TRUE(client.WaitForClose());
}

// A client that half-closes after sending its calls still gets the
// replies, here one larger than the output buffer.
TEST(Runtime, AHalfClosedClientStillGetsItsReplies) {
  TestServer server;
  Client client(server.port());
  HandshakeWithWideWindows(client);
  client.SendUnary(1, kSay, "one");
  client.SendUnary(3, "/echo.Echo/Big", "1000000");
  client.HalfClose();
  EXPECT_EQ(ReadAnswer(client, 1).data, GrpcMessage("one"));
  bool goaway = false;
  EXPECT_EQ(ReadWholeReply(client, 3, &goaway).size(), 1000000u + 5);
  EXPECT_TRUE(client.WaitForClose());
}

// The runtime's own client against the echo server: the reply limit is
// the message's, and "any size" (SIZE_MAX) must not wrap with the prefix
// into a limit that refuses everything.
struct ReplyLimitCase {
  const char* name;
  size_t max_receive_message_bytes;
  base::StatusCode expected;
};

class ClientReplyLimitTest : public ::testing::TestWithParam<ReplyLimitCase> {};

TEST_P(ClientReplyLimitTest, Answer) {
  TestServer server;
  rpc::ClientOptions options;
  options.max_receive_message_bytes = GetParam().max_receive_message_bytes;
  base::StatusOr<rpc::UnaryAnswer> answer = rpc::CallUnary(server.address(), kSay, "hello", options);
  ASSERT_TRUE(answer.ok()) << answer.status().message();
  EXPECT_EQ(answer->status().code(), GetParam().expected) << answer->status().message();
  if (answer->ok()) {
    EXPECT_EQ(**answer, "hello");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientReplyLimitTest,
                         ::testing::Values(ReplyLimitCase{"exactly_the_reply", 5, base::StatusCode::kOk},
                                           ReplyLimitCase{"one_byte_short", 4, base::StatusCode::kResourceExhausted},
                                           ReplyLimitCase{"any_size", SIZE_MAX, base::StatusCode::kOk},
                                           ReplyLimitCase{"any_size_less_the_prefix", SIZE_MAX - 5,
                                                          base::StatusCode::kOk}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Runtime, GetIsRefusedWith405) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  client.SendRequestHeaders(1, kSay, true, {{":method", "GET"}});
  Answer answer = ReadAnswer(client, 1);
  EXPECT_EQ(answer.http_status, "405");
  EXPECT_EQ(answer.grpc_status, "13");
  EXPECT_EQ(server.calls(), 0);
}

TEST(Runtime, ARequestOfExactlyTheLimitIsServedThroughFlowControl) {
  TestServer server;
  Client client(server.port(), 10000);
  client.Handshake();
  // Zeros ask Big for an empty reply: only the request is large.
  const std::string message(rpc::kDefaultMaxReceiveMessageBytes, '0');
  std::string body = GrpcMessage(message);
  client.SendRequestHeaders(1, "/echo.Echo/Big", false);
  // Send no faster than the windows allow: the server must open them.
  size_t offset = 0;
  int64_t connection_window = 65535, stream_window = 65535;
  while (offset < body.size()) {
    int64_t room = std::min(connection_window, stream_window);
    while (room <= 0) {
      std::optional<Frame> frame = client.ReadFrame();
      ASSERT_TRUE(frame) << "the server never opened the window; sent " << offset;
      if (frame->type != NGHTTP2_WINDOW_UPDATE) continue;
      uint32_t increment = (uint32_t(uint8_t(frame->payload[0])) << 24 | uint32_t(uint8_t(frame->payload[1])) << 16 |
                            uint32_t(uint8_t(frame->payload[2])) << 8 | uint8_t(frame->payload[3])) &
                           0x7fffffff;
      (frame->stream_id == 0 ? connection_window : stream_window) += increment;
      room = std::min(connection_window, stream_window);
    }
    size_t chunk = std::min<size_t>({16384, static_cast<size_t>(room), body.size() - offset});
    client.SendData(1, body.substr(offset, chunk), offset + chunk == body.size());
    offset += chunk;
    connection_window -= static_cast<int64_t>(chunk);
    stream_window -= static_cast<int64_t>(chunk);
  }
  Answer answer = ReadAnswer(client, 1);
  EXPECT_EQ(answer.grpc_status, "0");
  EXPECT_EQ(answer.data, GrpcMessage(""));
  EXPECT_EQ(server.calls(), 1);
}

TEST(Runtime, ClosesAConnectionWithoutPrefaceAfterTheDeadline) {
  rpc::ServerOptions options;
  options.preface_timeout_ms = 100;
  TestServer server(options);
  Client silent(server.port());
  Client talking(server.port());
  talking.Handshake();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.WaitForClose());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The client that sent its preface in time stays connected.
  talking.SendUnary(1, kSay, "still here");
  EXPECT_EQ(ReadAnswer(talking, 1).data, GrpcMessage("still here"));
}

TEST(Runtime, ClosesAConnectionThatSendsGarbageForAPreface) {
  TestServer server;
  Client client(server.port());
  client.SendRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(client.WaitForClose());
}

std::optional<Frame> ReadGoAway(Client& client) {
  return client.ReadUntil(NGHTTP2_GOAWAY);
}

uint32_t GoAwayCode(const Frame& frame) {
  const auto* p = reinterpret_cast<const unsigned char*>(frame.payload.data());
  return uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
}

TEST(Runtime, TooManyPingsWithoutCallsEndTheConnection) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  // The first ping is free; the next three are strikes, and the third
  // strike ends the connection.
  for (int i = 0; i < 4; ++i) client.SendPing();
  std::optional<Frame> goaway = ReadGoAway(client);
  ASSERT_TRUE(goaway);
  EXPECT_EQ(GoAwayCode(*goaway), static_cast<uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM));
  EXPECT_EQ(goaway->payload.substr(8), "too_many_pings");
  EXPECT_TRUE(client.WaitForClose());
}

TEST(Runtime, PingsBetweenAnsweredCallsAreNoStrikes) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  // Headers and data sent by the server clear the count before each ping.
  for (uint32_t stream = 1; stream <= 11; stream += 2) {
    client.SendPing();
    client.SendUnary(stream, kSay, "x");
    EXPECT_EQ(ReadAnswer(client, stream).grpc_status, "0");
  }
  client.SendUnary(13, kSay, "last");
  EXPECT_EQ(ReadAnswer(client, 13).data, GrpcMessage("last"));
}

TEST(Runtime, ThreePingsAreStillTolerated) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  for (int i = 0; i < 3; ++i) client.SendPing();
  client.SendUnary(1, kSay, "fine");
  Answer answer = ReadAnswer(client, 1);
  EXPECT_EQ(answer.data, GrpcMessage("fine"));
}

TEST(Runtime, KeepalivePingsAnIdleClientAndClosesWhenUnanswered) {
  rpc::ServerOptions options;
  options.keepalive_idle_ms = 100;
  options.keepalive_ack_timeout_ms = 100;
  TestServer server(options);

  Client answering(server.port());
  answering.Handshake();
  Client silent(server.port());
  silent.Handshake();

  // The answering client acknowledges two keepalive pings and stays.
  for (int i = 0; i < 2; ++i) {
    std::optional<Frame> ping = answering.ReadUntil(NGHTTP2_PING);
    ASSERT_TRUE(ping);
    EXPECT_FALSE(ping->flags & NGHTTP2_FLAG_ACK);
    answering.SendPing(ping->payload, /*ack=*/true);
  }
  // The silent one gets a ping, answers nothing, and is closed.
  std::optional<Frame> ping = silent.ReadUntil(NGHTTP2_PING);
  ASSERT_TRUE(ping);
  EXPECT_TRUE(silent.WaitForClose());

  answering.SendUnary(1, kSay, "alive");
  EXPECT_EQ(ReadAnswer(answering, 1).data, GrpcMessage("alive"));
}

TEST(Runtime, AClientThatNeverReadsIsNoLongerReadFrom) {
  rpc::ServerOptions options;
  options.max_pending_output_bytes = 64 * 1024;
  TestServer server(options);
  Client greedy(server.port(), 500);
  // Windows wide open, so that nothing but the unread socket holds the
  // replies back.
  greedy.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
  greedy.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04\x7f\xff\xff\xff", 6));
  greedy.SendFrame(NGHTTP2_WINDOW_UPDATE, 0, 0, std::string("\x7f\xff\x00\x00", 4));
  // Calls whose answers the client never reads: once the unsent answers
  // pass the bound, the server stops reading, and our sends stall.
  // Each request is padded to 4 KB, so the socket buffers between us (a
  // few MiB on loopback) fill after a few thousand calls.
  const int kMaxCalls = 20000;
  const std::string request = "4000" + std::string(4000, ' ');
  int sent = 0;
  for (uint32_t stream = 1; sent < kMaxCalls && !greedy.send_failed(); stream += 2, ++sent) {
    greedy.SendUnary(stream, "/echo.Echo/Big", request);
  }
  EXPECT_TRUE(greedy.send_failed()) << "the server read all " << sent << " calls";
  EXPECT_LT(server.calls(), sent);
  // Other clients are served meanwhile.
  Client other(server.port());
  other.Handshake();
  other.SendUnary(1, kSay, "served");
  EXPECT_EQ(ReadAnswer(other, 1).data, GrpcMessage("served"));
}

TEST(Runtime, RepliesHeldByAClosedWindowAreBoundedAndLaterCallsRefused) {
  rpc::ServerOptions options;
  options.max_queued_reply_bytes = 1024 * 1024;
  TestServer server(options);
  Client client(server.port());
  // A receive window of zero that the client never opens.
  client.SendRaw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN));
  client.SendFrame(NGHTTP2_SETTINGS, 0, 0, std::string("\x00\x04\x00\x00\x00\x00", 6));
  for (uint32_t stream = 1; stream <= 19; stream += 2) client.SendUnary(stream, "/echo.Echo/Big", "400000");
  // Three replies of 400,000 bytes pass the bound; the rest are refused
  // unprocessed, which a client may retry elsewhere.
  int refused = 0;
  for (int seen = 0; refused < 7 && seen < 100; ++seen) {
    std::optional<Frame> frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    if (frame->type == NGHTTP2_RST_STREAM) {
      EXPECT_EQ(frame->payload, std::string("\x00\x00\x00\x07", 4));  // REFUSED_STREAM
      ++refused;
    }
  }
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(server.calls(), 3);
}

TEST(Runtime, StopSendsGoAwayAndLetsTheCallInProgressFinish) {
  TestServer server;
  Client client(server.port());
  client.Handshake();
  client.SendRequestHeaders(1, kSay, false);
  client.SendData(1, MessagePrefix(4) + "ab", false);
  ASSERT_TRUE(client.ReadUntil(NGHTTP2_SETTINGS));
  std::thread stopper([&] { EXPECT_TRUE(server.StopAndWait().ok()); });
  std::optional<Frame> goaway = ReadGoAway(client);
  ASSERT_TRUE(goaway);
  EXPECT_EQ(GoAwayCode(*goaway), static_cast<uint32_t>(NGHTTP2_NO_ERROR));
  client.SendData(1, "cd", true);
  EXPECT_EQ(ReadAnswer(client, 1).data, GrpcMessage("abcd"));
  EXPECT_TRUE(client.WaitForClose());
  stopper.join();
  EXPECT_TRUE(server.StopAndWait().ok());
}

// Frames on streams that are closed, or a stream opened below one already
// opened, as raw frames after calls 1 and 5 were answered (3 skipped): what
// comes back on the offending stream or the connection. The session keeps
// no closed streams and would answer none of them.
struct ClosedStreamCase {
  const char* name;
  uint8_t type;
  uint32_t stream;
  uint8_t expected_type;  // RST_STREAM or GOAWAY
  uint32_t expected_code;
};

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStreamCase> {};

TEST_P(ClosedStreamTest, Answer) {
  const ClosedStreamCase& c = GetParam();
  TestServer server;
  Client client(server.port());
  client.Handshake();
  client.SendUnary(1, kSay, "one");
  ASSERT_EQ(ReadAnswer(client, 1).data, GrpcMessage("one"));
  client.SendUnary(5, kSay, "five");
  ASSERT_EQ(ReadAnswer(client, 5).data, GrpcMessage("five"));
  if (c.type == NGHTTP2_DATA) {
    client.SendFrame(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, c.stream, GrpcMessage("late"));
  } else {
    client.SendFrame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | NGHTTP2_FLAG_END_STREAM, c.stream,
                     rawh2::StaticRequestBlock(kSay));
  }
  std::optional<Frame> frame = client.ReadFrame();
  ASSERT_TRUE(frame) << "no answer";
  EXPECT_EQ(frame->type, c.expected_type);
  if (c.expected_type == NGHTTP2_RST_STREAM) {
    EXPECT_EQ(frame->stream_id, c.stream);
    EXPECT_EQ(frame->payload, rawh2::U32(c.expected_code));
  } else if (frame->type == NGHTTP2_GOAWAY) {
    EXPECT_EQ(GoAwayCode(*frame), c.expected_code);
  }
  if (c.expected_type == NGHTTP2_RST_STREAM) {
    // A stream error only: the connection still serves.
    client.SendUnary(7, kSay, "seven");
    EXPECT_EQ(ReadAnswer(client, 7).data, GrpcMessage("seven"));
  } else {
    EXPECT_TRUE(client.WaitForClose());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedStreamTest,
    ::testing::Values(
        ClosedStreamCase{"data_on_closed", NGHTTP2_DATA, 1, NGHTTP2_RST_STREAM, NGHTTP2_STREAM_CLOSED},
        ClosedStreamCase{"data_on_idle_below_highest", NGHTTP2_DATA, 3, NGHTTP2_RST_STREAM, NGHTTP2_STREAM_CLOSED},
        ClosedStreamCase{"headers_on_closed", NGHTTP2_HEADERS, 1, NGHTTP2_RST_STREAM, NGHTTP2_STREAM_CLOSED},
        ClosedStreamCase{"headers_opening_below_highest", NGHTTP2_HEADERS, 3, NGHTTP2_GOAWAY, NGHTTP2_PROTOCOL_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

// The same judgements when the stream that makes the offending one closed
// comes in the same write, and so most likely in the same read.
TEST(Runtime, FramesOnClosedStreamsAreJudgedInOrderWithinARead) {
  const uint8_t kEndRequest = NGHTTP2_FLAG_END_HEADERS | NGHTTP2_FLAG_END_STREAM;
  {
    TestServer server;
    Client client(server.port());
    client.Handshake();
    client.SendRaw(rawh2::FrameBytes(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 5, rawh2::StaticRequestBlock(kSay)) +
                   rawh2::FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 5, GrpcMessage("five")) +
                   rawh2::FrameBytes(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 3, GrpcMessage("three")));
    std::optional<Frame> reset = client.ReadUntil(NGHTTP2_RST_STREAM);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->stream_id, 3u);
    EXPECT_EQ(reset->payload, rawh2::U32(NGHTTP2_STREAM_CLOSED));
    EXPECT_EQ(ReadAnswer(client, 5).data, GrpcMessage("five"));
  }
  {
    TestServer server;
    Client client(server.port());
    client.Handshake();
    client.SendRaw(rawh2::FrameBytes(NGHTTP2_HEADERS, kEndRequest, 5, rawh2::StaticRequestBlock(kSay)) +
                   rawh2::FrameBytes(NGHTTP2_HEADERS, kEndRequest, 3, rawh2::StaticRequestBlock(kSay)));
    std::optional<Frame> goaway = ReadGoAway(client);
    ASSERT_TRUE(goaway);
    EXPECT_EQ(GoAwayCode(*goaway), static_cast<uint32_t>(NGHTTP2_PROTOCOL_ERROR));
    EXPECT_TRUE(client.WaitForClose());
  }
}

// A client may send the rest of a request before it sees the server's reset
// of that stream: the late frames get STREAM_CLOSED, nothing worse, and the
// connection and its other call go on.
TEST(Runtime, FramesAfterTheServersResetEndNothingElse) {
  rpc::ServerOptions options;
  options.max_open_streams_per_connection = 1;
  TestServer server(options);
  Client client(server.port());
  client.Handshake();
  client.SendRequestHeaders(1, kSay, false);
  client.SendRequestHeaders(3, kSay, false);  // refused: stream 1 is unfinished
  std::optional<Frame> refused = client.ReadUntil(NGHTTP2_RST_STREAM);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->stream_id, 3u);
  EXPECT_EQ(refused->payload, rawh2::U32(NGHTTP2_REFUSED_STREAM));
  client.SendData(3, GrpcMessage("late"), true);
  std::optional<Frame> late = client.ReadUntil(NGHTTP2_RST_STREAM);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->stream_id, 3u);
  EXPECT_EQ(late->payload, rawh2::U32(NGHTTP2_STREAM_CLOSED));
  client.SendData(1, GrpcMessage("one"), true);
  EXPECT_EQ(ReadAnswer(client, 1).data, GrpcMessage("one"));
}

}  // namespace
