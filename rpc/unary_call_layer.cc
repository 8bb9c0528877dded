#include "rpc/unary_call_layer.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/percent_encoding.h"
#include "rpc/grpc_wire.h"
#include "rpc/http2_headers.h"

namespace rpc {

// One request stream and, once answered, its reply. Owned by the call layer
// (a list, since nghttp2_session_del does not report the streams it drops).
struct CallStream {
  int32_t id = 0;
  CallStream* prev = nullptr;
  CallStream* next = nullptr;

  std::string path;
  std::string request;  // prefix and message as received
  size_t claimed = 0;   // taken from the server's request memory
  std::string reply;    // prefix and message
  size_t reply_offset = 0;
  const RegisteredMethod* method = nullptr;

  bool is_post = false;
  bool content_type_ok = false;
  std::string encoding;  // grpc-encoding, when not identity
  bool window_enlarged = false;
  bool answered = false;
  bool queued = false;  // counted in queued_reply_bytes_
  bool request_ended = false;
  bool progressed = false;  // bytes arrived since the last stall check

  // Back to a fresh stream, keeping small string buffers for reuse.
  void Reset();
};

namespace {

// A recycled stream keeps string buffers up to this size: enough for the
// path, a typical request and reply, so steady calls allocate nothing; a
// buffer grown by one large message is freed instead of held.
constexpr size_t kKeptBufferBytes = 4096;

// What a stream held open by an unsent reply costs besides the reply (our
// record and nghttp2's), counted so that many tiny replies are bounded too.
constexpr size_t kQueuedStreamOverhead = 512;

// Messages larger than this open the receive windows to their whole size at
// once: under the protocol's default 64 KiB windows a smaller one arrives
// without waiting for window updates anyway.
constexpr size_t kWidenWindowAboveBytes = 32 * 1024;

// Streams of finished calls kept per loop thread for new calls: enough for
// a burst of concurrent calls, bounded so that one burst is not held for
// ever.
constexpr size_t kMaxPooledStreams = 256;

// Empties `s`, keeping a small buffer for the next call on a recycled stream.
void Recycle(std::string& s) {
  if (s.capacity() > kKeptBufferBytes) {
    std::string().swap(s);
  } else {
    s.clear();
  }
}

// Streams of finished calls are kept, buffers and all, and handed to new
// calls of the same loop thread, so a steady flow of calls allocates almost
// nothing of ours. What the pool holds is freed when the thread ends.
class StreamPool {
 public:
  ~StreamPool() {
    for (CallStream* stream : free_) delete stream;
  }

  CallStream* Take() {
    if (free_.empty()) return new CallStream;
    CallStream* stream = free_.back();
    free_.pop_back();
    return stream;
  }

  void Give(CallStream* stream) {
    if (free_.size() >= kMaxPooledStreams) {
      delete stream;
      return;
    }
    stream->Reset();
    free_.push_back(stream);
  }

 private:
  std::vector<CallStream*> free_;
};

thread_local StreamPool stream_pool;

// `name` as an error message quotes it: at most `limit` bytes, and "..."
// when cut.
std::string Echoed(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  std::string cut(name.substr(0, limit));
  cut += "...";
  return cut;
}

const nghttp2_nv kReplyHeaders[] = {HeaderField(":status", "200", kNoCopyHeader),
                                    HeaderField("content-type", "application/grpc", kNoCopyHeader)};
const nghttp2_nv kOkTrailers[] = {HeaderField("grpc-status", "0", kNoCopyHeader)};

}  // namespace

void CallStream::Reset() {
  id = 0;
  prev = next = nullptr;
  Recycle(path);
  Recycle(request);
  claimed = 0;
  Recycle(reply);
  reply_offset = 0;
  method = nullptr;
  is_post = content_type_ok = false;
  Recycle(encoding);
  window_enlarged = answered = queued = request_ended = progressed = false;
}

UnaryCallLayer::UnaryCallLayer(CallTransport& transport, const ServerOptions& options, const MethodTable& methods,
                               RequestMemory& request_memory, MemoryBudget& reply_memory)
    : transport_(transport),
      options_(options),
      methods_(methods),
      request_memory_(request_memory),
      reply_memory_(reply_memory) {}

void UnaryCallLayer::AddQueuedReplyBytes(size_t bytes) {
  queued_reply_bytes_ += bytes;
  reply_memory_.Hold(bytes);
}

void UnaryCallLayer::RemoveQueuedReplyBytes(size_t bytes) {
  queued_reply_bytes_ -= bytes;
  reply_memory_.Give(bytes);
}

UnaryCallLayer::~UnaryCallLayer() {
  while (streams_) OnStreamClose(streams_);
}

CallStream* UnaryCallLayer::OnStreamBegin(int32_t stream_id) {
  CallStream* stream = stream_pool.Take();
  stream->id = stream_id;
  stream->next = streams_;
  if (streams_) streams_->prev = stream;
  streams_ = stream;
  return stream;
}

void UnaryCallLayer::OnStreamClose(CallStream* stream) {
  if (stream->prev)
    stream->prev->next = stream->next;
  else
    streams_ = stream->next;
  if (stream->next) stream->next->prev = stream->prev;
  ReleaseRequest(stream);
  if (stream->queued) RemoveQueuedReplyBytes(stream->reply.size() - stream->reply_offset + kQueuedStreamOverhead);
  stream_pool.Give(stream);
}

void UnaryCallLayer::ResetStalledRequests() {
  for (CallStream* stream = streams_; stream; stream = stream->next) {
    if (stream->answered || stream->request_ended) continue;
    if (stream->progressed) {
      stream->progressed = false;
      continue;
    }
    // Silent for a whole period: a reset tells the peer at once, costs one
    // frame without header state, and returns the bytes now. (A status
    // would be a trailers-only answer to a client that is not sending.)
    stream->answered = true;
    ReleaseRequest(stream);
    transport_.ResetStream(stream->id, NGHTTP2_CANCEL);
  }
}

bool UnaryCallLayer::TakeRequestBytes(CallStream* stream, size_t bytes) {
  if (bytes > options_.max_connection_request_bytes - std::min(request_bytes_, options_.max_connection_request_bytes))
    return false;
  if (!request_memory_.Take(bytes)) return false;
  request_bytes_ += bytes;
  stream->claimed += bytes;
  return true;
}

void UnaryCallLayer::ReleaseRequest(CallStream* stream) {
  Recycle(stream->request);
  if (stream->claimed) {
    request_memory_.Give(stream->claimed);
    request_bytes_ -= stream->claimed;
    stream->claimed = 0;
  }
}

void UnaryCallLayer::OnHeader(CallStream* stream, std::string_view name, std::string_view value) {
  if (name == ":path") {
    stream->path.assign(value);
  } else if (name == ":method") {
    stream->is_post = value == "POST";
  } else if (name == "content-type") {
    stream->content_type_ok = IsGrpcContentType(value);
  } else if (name == "grpc-encoding") {
    if (value != "identity") stream->encoding.assign(value);
  }
}

void UnaryCallLayer::OnHeadersEnd(CallStream* stream) {
  if (!stream->is_post) {
    AnswerError(stream, base::Status(base::StatusCode::kInternal, "grpc: request method must be POST"), "405");
    return;
  }
  if (!stream->content_type_ok) {
    AnswerError(stream, base::Status(base::StatusCode::kInternal, "grpc: invalid request content-type"), "415");
    return;
  }
  if (!stream->encoding.empty()) {
    AnswerError(stream, base::Status(base::StatusCode::kUnimplemented,
                                     "grpc: Decompressor is not installed for grpc-encoding \"" +
                                         Echoed(stream->encoding, options_.max_echoed_name_bytes) + "\""));
    return;
  }
  stream->method = methods_.Find(stream->path);
  if (stream->method) return;
  const std::string& path = stream->path;
  size_t slash = path.rfind('/');
  if (path.size() < 2 || path[0] != '/' || slash == 0 || slash == std::string::npos) {
    AnswerError(stream,
                base::Status(base::StatusCode::kUnimplemented,
                             "malformed method name: \"" + Echoed(path, options_.max_echoed_name_bytes) + "\""));
    return;
  }
  std::string service = Echoed(std::string_view(path).substr(1, slash - 1), options_.max_echoed_name_bytes);
  std::string method = Echoed(std::string_view(path).substr(slash + 1), options_.max_echoed_name_bytes);
  AnswerError(stream, base::Status(base::StatusCode::kUnimplemented,
                                   methods_.HasService(service) ? "unknown method " + method + " for service " + service
                                                                : "unknown service " + service));
}

void UnaryCallLayer::OnData(CallStream* stream, const uint8_t* data, size_t length) {
  if (stream->answered) return;
  stream->progressed = true;
  std::string& request = stream->request;
  if (request.size() >= kMessagePrefixBytes && request.capacity() - request.size() < length) {
    // Grow with what arrives: to the smallest of whole/2, whole/4, ... that
    // holds it, so that memory stays under twice what arrived, a large
    // message costs a few copies, and the last step (half to whole) holds
    // one and a half times the message at most. A fresh buffer gets exactly
    // the capacity asked for; reserve on a full one would round it up.
    size_t whole = kMessagePrefixBytes + ReadMessagePrefix(request.data()).length;
    size_t needed = request.size() + length;
    size_t capacity = whole;
    while (capacity / 2 >= needed) capacity /= 2;
    std::string larger;
    larger.reserve(std::max(needed, capacity));
    larger.append(request);
    request.swap(larger);
  }
  request.append(reinterpret_cast<const char*>(data), length);
  if (request.size() >= kMessagePrefixBytes) {
    MessageFault fault = CheckSingleMessage(request, options_.max_receive_message_bytes, /*ended=*/false);
    if (fault != MessageFault::kNone) {
      AnswerError(stream, UnaryRequestStatus(fault, request, options_.max_receive_message_bytes));
      return;
    }
  }
  if (!TakeRequestBytes(stream, length)) {
    AnswerError(stream, base::Status(base::StatusCode::kResourceExhausted,
                                     "grpc: the server holds too many unfinished requests; try again later"));
    return;
  }
  if (request.size() < kMessagePrefixBytes || stream->window_enlarged) return;
  size_t whole = kMessagePrefixBytes + ReadMessagePrefix(request.data()).length;
  if (whole > kWidenWindowAboveBytes) {
    // A large message: open the windows so that flow control does not hold
    // it back; its memory is taken as it arrives.
    stream->window_enlarged = true;
    transport_.WidenReceiveWindow(stream->id, static_cast<int32_t>(std::min<size_t>(whole, INT32_MAX)));
  }
}

void UnaryCallLayer::OnRequestEnd(CallStream* stream) {
  stream->request_ended = true;
  if (stream->answered) return;
  base::StatusOr<std::string_view> message = ReadUnaryRequest(stream->request, options_.max_receive_message_bytes);
  if (!message.ok()) {
    AnswerError(stream, message.status());
    return;
  }
  Answer(stream, *message);
}

void UnaryCallLayer::Answer(CallStream* stream, std::string_view request) {
  stream->answered = true;
  if (queued_reply_bytes_ >= options_.max_queued_reply_bytes || reply_memory_.full()) {
    // Replies held back by clients' flow-control windows are at their
    // bound, on this connection or over all: refuse the call unprocessed (a client may retry it).
    transport_.ResetStream(stream->id, NGHTTP2_REFUSED_STREAM);
    ReleaseRequest(stream);
    return;
  }
  const RegisteredMethod& method = *stream->method;
  CallContext context{method.full_method};
  stream->reply.assign(kMessagePrefixBytes, '\0');
  const UnaryInterceptor* interceptor = options_.interceptor ? &options_.interceptor : nullptr;
  base::Status status = method.handler(method.service, context, request, &stream->reply, interceptor);
  ReleaseRequest(stream);
  if (!status.ok()) {
    stream->answered = false;
    AnswerError(stream, status);
    return;
  }
  size_t length = stream->reply.size() - kMessagePrefixBytes;
  if (length > INT32_MAX) {
    stream->answered = false;
    AnswerError(stream, base::Status(base::StatusCode::kResourceExhausted, "grpc: reply larger than max"));
    return;
  }
  WriteMessagePrefix(stream->reply.data(), static_cast<uint32_t>(length));
  AddQueuedReplyBytes(stream->reply.size() + kQueuedStreamOverhead);
  stream->queued = true;
  transport_.SubmitResponse(stream->id, kReplyHeaders, stream);
}

ReplyPiece UnaryCallLayer::ReadReply(CallStream* stream, uint8_t* out, size_t length) {
  ReplyPiece piece;
  piece.length = std::min(length, stream->reply.size() - stream->reply_offset);
  memcpy(out, stream->reply.data() + stream->reply_offset, piece.length);
  stream->reply_offset += piece.length;
  RemoveQueuedReplyBytes(piece.length);
  if (stream->reply_offset == stream->reply.size()) {
    Recycle(stream->reply);
    stream->reply_offset = 0;
    stream->queued = false;
    RemoveQueuedReplyBytes(kQueuedStreamOverhead);
    piece.trailers = kOkTrailers;
  }
  return piece;
}

void UnaryCallLayer::AnswerError(CallStream* stream, const base::Status& status, std::string_view http_status) {
  if (stream->answered) return;
  stream->answered = true;
  Recycle(stream->reply);  // never queued
  stream->reply_offset = 0;
  ReleaseRequest(stream);
  std::string code = std::to_string(static_cast<int>(status.code()));
  std::string message = base::PercentEncode(status.message());
  const nghttp2_nv headers[] = {
      HeaderField(":status", http_status, kNoCopyHeaderName),
      HeaderField("content-type", "application/grpc", kNoCopyHeader),
      HeaderField("grpc-status", code, kNoCopyHeaderName),
      HeaderField("grpc-message", message, kNoCopyHeaderName),
  };
  transport_.SubmitResponse(stream->id, std::span(headers, message.empty() ? 3 : 4), nullptr);
}

}  // namespace rpc
