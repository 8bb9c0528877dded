// The narrow interface between a connection's two layers: the HTTP/2
// transport (Http2Transport: socket, session, keepalive, pings, output
// back-pressure) and the call layer above it (UnaryCallLayer: gRPC checks,
// request messages, methods, replies).
//
// The transport tells the call layer what happens on each request stream
// (CallLayer); the call layer asks the transport to answer or reset a
// stream (CallTransport). A CallStream is the call layer's record of one
// stream; the transport only carries the pointer. Both sides live on the
// connection's loop thread and call each other synchronously.
#ifndef HWINFO_RPC_CALL_INTERFACE_H_
#define HWINFO_RPC_CALL_INTERFACE_H_

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rpc {

struct CallStream;

// A piece of a reply body handed to the transport: `length` bytes were
// copied out; non-empty `trailers` (which outlive the connection) mark the
// end of the body and follow it.
struct ReplyPiece {
  size_t length = 0;
  std::span<const nghttp2_nv> trailers;
};

class CallLayer {
 public:
  // A request stream `stream_id` begins; the record that its later events
  // carry. Never null.
  virtual CallStream* OnStreamBegin(int32_t stream_id) = 0;
  virtual void OnHeader(CallStream* stream, std::string_view name, std::string_view value) = 0;
  // The request's header block is complete.
  virtual void OnHeadersEnd(CallStream* stream) = 0;
  virtual void OnData(CallStream* stream, const uint8_t* data, size_t length) = 0;
  // The client ended its side of the stream.
  virtual void OnRequestEnd(CallStream* stream) = 0;
  // Copies the next at most `length` reply body bytes to `out`.
  virtual ReplyPiece ReadReply(CallStream* stream, uint8_t* out, size_t length) = 0;
  // The stream is gone (answered, reset or dropped); the record is free.
  virtual void OnStreamClose(CallStream* stream) = 0;
  // Called every ServerOptions::request_stall_timeout_ms: resets requests
  // that made no progress since the previous call.
  virtual void ResetStalledRequests() = 0;

 protected:
  ~CallLayer() = default;
};

class CallTransport {
 public:
  // Answers `stream_id` with `headers` (which must outlive the call; nghttp2
  // copies what is not marked no-copy) and, when `body` is set, a body read
  // through CallLayer::ReadReply, else nothing more (END_STREAM on the
  // headers). A stream that cannot be answered is reset instead.
  virtual void SubmitResponse(int32_t stream_id, std::span<const nghttp2_nv> headers, CallStream* body) = 0;
  // Resets `stream_id` with the HTTP/2 `error_code`.
  virtual void ResetStream(int32_t stream_id, uint32_t error_code) = 0;
  // Opens the receive windows of the stream and, if smaller, of the
  // connection to `window` bytes, so that flow control lets a large
  // message in at once.
  virtual void WidenReceiveWindow(int32_t stream_id, int32_t window) = 0;

 protected:
  ~CallTransport() = default;
};

}  // namespace rpc

#endif  // HWINFO_RPC_CALL_INTERFACE_H_
