// UnaryCallLayer: the gRPC unary calls of one connection, above its HTTP/2
// transport (see call_interface.h).
//
// For each request stream it checks the headers (POST, a gRPC content type,
// no compression, a registered path), gathers the one request message
// within ServerOptions::max_receive_message_bytes, the server's
// RequestMemory and the connection's share of it (counting bytes as they
// arrive), resets requests that stall, calls the method once the request ends, and answers with
// the reply (HEADERS, DATA, trailers) or an error status (trailers only).
// Replies that the client's windows hold back are bounded by
// ServerOptions::max_queued_reply_bytes per connection and
// max_server_queued_reply_bytes in all; past either, new calls are refused
// unrun. Owns its stream records (recycled through a pool of the loop
// thread). Loop thread only.
#ifndef HWINFO_RPC_UNARY_CALL_LAYER_H_
#define HWINFO_RPC_UNARY_CALL_LAYER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "rpc/call_interface.h"
#include "rpc/method_table.h"
#include "rpc/request_memory.h"
#include "rpc/server_options.h"

namespace rpc {

class UnaryCallLayer final : public CallLayer {
 public:
  // Everything referred to must outlive the layer; `transport` need not be
  // constructed yet, only before the first event.
  UnaryCallLayer(CallTransport& transport, const ServerOptions& options, const MethodTable& methods,
                 RequestMemory& request_memory, MemoryBudget& reply_memory);
  ~UnaryCallLayer();  // frees the streams the session dropped unreported
  UnaryCallLayer(const UnaryCallLayer&) = delete;
  UnaryCallLayer& operator=(const UnaryCallLayer&) = delete;

  CallStream* OnStreamBegin(int32_t stream_id) override;
  void OnHeader(CallStream* stream, std::string_view name, std::string_view value) override;
  void OnHeadersEnd(CallStream* stream) override;
  void OnData(CallStream* stream, const uint8_t* data, size_t length) override;
  void OnRequestEnd(CallStream* stream) override;
  ReplyPiece ReadReply(CallStream* stream, uint8_t* out, size_t length) override;
  void OnStreamClose(CallStream* stream) override;
  void ResetStalledRequests() override;

  // Reply bytes (with a per-stream overhead) answered but not yet taken by
  // the transport; also held in the server's reply budget.
  size_t queued_reply_bytes() const { return queued_reply_bytes_; }
  // Request bytes this connection's unfinished calls hold.
  size_t request_bytes() const { return request_bytes_; }

 private:
  // Takes `bytes` more for the stream's request from the connection's share
  // and the server's budget; false if either is exhausted.
  bool TakeRequestBytes(CallStream* stream, size_t bytes);
  // Counts reply bytes queued (positive) or taken (negative) here and in
  // the server's budget.
  void AddQueuedReplyBytes(size_t bytes);
  void RemoveQueuedReplyBytes(size_t bytes);
  // Frees the stream's request and gives its bytes back to the budget.
  void ReleaseRequest(CallStream* stream);
  // Calls the method with `request`, a view into the stream's request.
  void Answer(CallStream* stream, std::string_view request);
  void AnswerError(CallStream* stream, const base::Status& status, std::string_view http_status = "200");

  CallTransport& transport_;
  const ServerOptions& options_;
  const MethodTable& methods_;
  RequestMemory& request_memory_;
  MemoryBudget& reply_memory_;     // queued replies of all connections
  CallStream* streams_ = nullptr;  // every open stream, a list
  size_t queued_reply_bytes_ = 0;
  size_t request_bytes_ = 0;  // claimed by this connection's streams
};

}  // namespace rpc

#endif  // HWINFO_RPC_UNARY_CALL_LAYER_H_
