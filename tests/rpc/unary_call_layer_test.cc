// The unary-call layer alone, under a transport that only records what it
// is asked to do: the request-memory budget taken and given back, the bound
// on queued replies, and the window opened for a large message. (Header and
// message checks are covered on the wire in runtime_test.cc.)
#include "rpc/unary_call_layer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rpc/grpc_wire.h"
#include "tests/rpc/raw_http2_client.h"

namespace {

// Records each call the layer makes on its transport instead of touching a network, so tests
// compare the exact resets, window widenings and responses requested.
struct RecordingTransport final : rpc::CallTransport {
  struct Response {
    int32_t stream_id;
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_body;
  };
  void SubmitResponse(int32_t stream_id, std::span<const nghttp2_nv> headers, rpc::CallStream* body) override {
    // has_body notes only whether a body stream was handed over; the body itself is read through
    // ReadReply, as DrainReply does.
    Response response{stream_id, {}, body != nullptr};
    for (const nghttp2_nv& nv : headers) {
      // Copies name and value into strings so they can be checked after this call returns.
      response.headers.emplace_back(std::string(reinterpret_cast<char*>(nv.name), nv.namelen),
                                    std::string(reinterpret_cast<char*>(nv.value), nv.valuelen));
    }
    responses.push_back(std::move(response));
  }
  void ResetStream(int32_t stream_id, uint32_t error_code) override { resets.emplace_back(stream_id, error_code); }
  void WidenReceiveWindow(int32_t stream_id, int32_t window) override { windows.emplace_back(stream_id, window); }

  // Returns an empty string when the header is absent; at() throws if no response has that index.
  std::string Header(size_t response, const std::string& name) const {
    for (const auto& [key, value] : responses.at(response).headers) {
      if (key == name) return value;
    }
    return {};
  }

  std::vector<Response> responses;
  std::vector<std::pair<int32_t, uint32_t>> resets;
  std::vector<std::pair<int32_t, int32_t>> windows;
};

base::Status Echo(void*, rpc::CallContext&, std::string_view request, std::string* reply,
                  const rpc::UnaryInterceptor*) {
  reply->append(request);
  return base::Status();
}

class UnaryCallLayerTest : public ::testing::Test {
 protected:
  // The budget defaults to 1 MiB; SmallBudgetTest passes 100. The method is registered with a null
  // self because Echo never uses it.
  explicit UnaryCallLayerTest(size_t budget = 1 << 20) : memory_(budget) {
    static const rpc::MethodDesc methods[] = {{"Say", Echo}};
    EXPECT_TRUE(methods_.Register({"echo.Echo", methods}, nullptr).ok());
  }

  // Begins a well-formed request on `id` and sends `bytes` of its body.
  rpc::CallStream* Begin(int32_t id, const std::string& bytes) {
    rpc::CallStream* stream = calls_.OnStreamBegin(id);
    calls_.OnHeader(stream, ":method", "POST");
    calls_.OnHeader(stream, ":path", "/echo.Echo/Say");
    calls_.OnHeader(stream, "content-type", "application/grpc");
    calls_.OnHeadersEnd(stream);
    calls_.OnData(stream, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return stream;
  }

  // Reads the whole queued reply of `stream` as the transport would.
  std::string DrainReply(rpc::CallStream* stream) {
    std::string body;
    for (;;) {
      // A 7-byte buffer forces a reply to come back in several pieces, so the loop covers partial
      // reads; a piece carrying trailers marks the end.
      uint8_t buffer[7];
      rpc::ReplyPiece piece = calls_.ReadReply(stream, buffer, sizeof buffer);
      body.append(reinterpret_cast<char*>(buffer), piece.length);
      if (!piece.trailers.empty()) return body;
    }
  }

  rpc::ServerOptions options_;
  rpc::MethodTable methods_;
  rpc::RequestMemory memory_;
  // Members are initialised in declaration order: reply_memory_ reads options_, and calls_ is
  // built from references to all five earlier members, so it must stay last.
  rpc::MemoryBudget reply_memory_{options_.max_server_queued_reply_bytes};
  RecordingTransport transport_;
  rpc::UnaryCallLayer calls_{transport_, options_, methods_, memory_, reply_memory_};
};

TEST_F(UnaryCallLayerTest, HoldsTheReceivedBytesAgainstTheBudgetUntilHandled) {
  rpc::CallStream* stream = Begin(1, rawh2::MessagePrefix(10) + "abc");
  // The prefix is 5 bytes, so 5 + "abc" gives 8 held, although the prefix announces 10; 7 more
  // bytes make 15.
  EXPECT_EQ(memory_.held(), 8u);  // what arrived, not what the prefix announces
  EXPECT_EQ(calls_.request_bytes(), 8u);
  calls_.OnData(stream, reinterpret_cast<const uint8_t*>("defghij"), 7);
  EXPECT_EQ(memory_.held(), 15u);
  calls_.OnRequestEnd(stream);
  EXPECT_EQ(memory_.held(), 0u);
  ASSERT_EQ(transport_.responses.size(), 1u);
  EXPECT_TRUE(transport_.responses[0].has_body);
  EXPECT_EQ(DrainReply(stream), rawh2::GrpcMessage("abcdefghij"));
  EXPECT_EQ(calls_.queued_reply_bytes(), 0u);
  calls_.OnStreamClose(stream);
}

TEST_F(UnaryCallLayerTest, GivesTheBudgetBackWhenTheStreamGoesUnfinished) {
  rpc::CallStream* stream = Begin(1, rawh2::MessagePrefix(100) + "abc");
  EXPECT_EQ(memory_.held(), 8u);
  calls_.OnStreamClose(stream);
  EXPECT_EQ(memory_.held(), 0u);
  EXPECT_EQ(calls_.request_bytes(), 0u);
  EXPECT_TRUE(transport_.responses.empty());
}

TEST_F(UnaryCallLayerTest, ResetsARequestSilentForAWholeStallPeriod) {
  rpc::CallStream* silent = Begin(1, rawh2::MessagePrefix(100) + "abc");
  rpc::CallStream* slow = Begin(3, rawh2::MessagePrefix(100) + "abc");
  rpc::CallStream* ended = Begin(5, rawh2::GrpcMessage("x"));
  calls_.OnRequestEnd(ended);
  // Each stream either received data since it began or has ended, so none is reset.
  calls_.ResetStalledRequests();  // all made progress in this period
  EXPECT_TRUE(transport_.resets.empty());
  calls_.OnData(slow, reinterpret_cast<const uint8_t*>("d"), 1);
  calls_.ResetStalledRequests();
  EXPECT_EQ(transport_.resets, (std::vector<std::pair<int32_t, uint32_t>>{{1, NGHTTP2_CANCEL}}));
  // Only the silent stream is reset, giving back its 8 bytes; the slow one holds 8 + 1 = 9, and
  // the ended one holds nothing since its request was handled.
  EXPECT_EQ(memory_.held(), 9u);  // the silent request's bytes are back
  // The slow stream got nothing during this period, so it is reset too and the held total drops to
  // 0.
  calls_.ResetStalledRequests();
  EXPECT_EQ(transport_.resets.size(), 2u);
  EXPECT_EQ(memory_.held(), 0u);
  calls_.OnStreamClose(silent);
  calls_.OnStreamClose(slow);
  calls_.OnStreamClose(ended);
  // Closing streams that were already reset sends no further resets.
  EXPECT_EQ(transport_.resets.size(), 2u);
}

TEST_F(UnaryCallLayerTest, OpensTheWindowsOnlyForALargeMessage) {
  // The small message with its prefix comes to exactly 32768 bytes and gets no widening; the large
  // one's window is its length plus the 5 prefix bytes, 100005.
  rpc::CallStream* small = Begin(1, rawh2::MessagePrefix(32 * 1024 - 5));
  rpc::CallStream* large = Begin(3, rawh2::MessagePrefix(100'000));
  EXPECT_EQ(transport_.windows, (std::vector<std::pair<int32_t, int32_t>>{{3, 100'005}}));
  calls_.OnStreamClose(small);
  calls_.OnStreamClose(large);
}

TEST_F(UnaryCallLayerTest, RefusesCallsUnrunOnceQueuedRepliesReachTheirBound) {
  options_.max_queued_reply_bytes = 1000;
  rpc::CallStream* first = Begin(1, rawh2::GrpcMessage(std::string(600, 'x')));
  calls_.OnRequestEnd(first);
  rpc::CallStream* second = Begin(3, rawh2::GrpcMessage("y"));
  calls_.OnRequestEnd(second);
  // The first reply is never drained, so it stays queued; the second call is refused with
  // REFUSED_STREAM instead of being run, and both requests have released their bytes.
  EXPECT_EQ(transport_.responses.size(), 1u);
  EXPECT_EQ(transport_.resets, (std::vector<std::pair<int32_t, uint32_t>>{{3, NGHTTP2_REFUSED_STREAM}}));
  EXPECT_EQ(memory_.held(), 0u);
  // Closing the stream with its reply unsent frees its share.
  calls_.OnStreamClose(first);
  EXPECT_EQ(calls_.queued_reply_bytes(), 0u);
  calls_.OnStreamClose(second);
}

class SmallBudgetTest : public UnaryCallLayerTest {
 protected:
  SmallBudgetTest() : UnaryCallLayerTest(100) {}
};

TEST_F(SmallBudgetTest, RefusesAMessageThatWouldPassTheBudget) {
  // Against a budget of 100, the first stream holds 5 + 60 = 65; the second would add 5 + 40 = 45,
  // making 110, so it is answered with headers only and grpc-status 8 while 65 stays held.
  rpc::CallStream* held = Begin(1, rawh2::MessagePrefix(60) + std::string(60, 'a'));
  rpc::CallStream* refused = Begin(3, rawh2::MessagePrefix(60) + std::string(40, 'b'));
  EXPECT_EQ(memory_.held(), 65u);
  ASSERT_EQ(transport_.responses.size(), 1u);
  EXPECT_EQ(transport_.responses[0].stream_id, 3);
  EXPECT_FALSE(transport_.responses[0].has_body);
  EXPECT_EQ(transport_.Header(0, "grpc-status"), "8");
  EXPECT_EQ(transport_.Header(0, "grpc-message"),
            "grpc: the server holds too many unfinished requests; try again later");
  calls_.OnStreamClose(refused);
  calls_.OnStreamClose(held);
  EXPECT_EQ(memory_.held(), 0u);
}

TEST_F(SmallBudgetTest, OneConnectionHoldsAtMostItsShare) {
  options_.max_connection_request_bytes = 50;
  // The first stream holds 5 + 40 = 45. The second would add 5 + 1 = 6, making 51, which passes
  // the connection's 50 while the server-wide 100 still has room.
  rpc::CallStream* held = Begin(1, rawh2::MessagePrefix(60) + std::string(40, 'a'));
  EXPECT_EQ(memory_.held(), 45u);
  rpc::CallStream* refused = Begin(3, rawh2::MessagePrefix(60) + "b");
  EXPECT_EQ(memory_.held(), 45u);  // the server-wide budget had room
  ASSERT_EQ(transport_.responses.size(), 1u);
  EXPECT_EQ(transport_.responses[0].stream_id, 3);
  EXPECT_EQ(transport_.Header(0, "grpc-status"), "8");
  calls_.OnStreamClose(refused);
  calls_.OnStreamClose(held);
  EXPECT_EQ(memory_.held(), 0u);
}

}  // namespace
