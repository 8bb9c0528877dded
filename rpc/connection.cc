#include "rpc/connection.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/percent_encoding.h"
#include "rpc/grpc_wire.h"
#include "rpc/session_memory.h"

namespace rpc {

// One request stream and, once answered, its reply. Owned by the connection
// (a list, since nghttp2_session_del does not report the streams it drops).
struct Connection::Stream {
  int32_t id = 0;
  Stream* prev = nullptr;
  Stream* next = nullptr;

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
  bool reset_after_answer = false;  // the client may still be sending
  bool queued = false;              // counted in queued_reply_bytes_

  // Back to a fresh stream, keeping small string buffers for reuse.
  void Reset();
};

namespace {

// Empties `s`, keeping a small buffer for the next call on a recycled stream.
void Recycle(std::string& s) {
  if (s.capacity() > 4096) {
    std::string().swap(s);
  } else {
    s.clear();
  }
}

// Streams of finished calls are kept, buffers and all, and handed to new
// calls of the same loop thread, so a steady flow of calls allocates almost
// nothing of ours. The list is bounded; what it holds is freed when the
// thread ends.
class StreamPool {
 public:
  ~StreamPool() {
    for (Connection::Stream* stream : free_) delete stream;
  }

  Connection::Stream* Take() {
    if (free_.empty()) return new Connection::Stream;
    Connection::Stream* stream = free_.back();
    free_.pop_back();
    return stream;
  }

  void Give(Connection::Stream* stream) {
    if (free_.size() >= kMaxFree) {
      delete stream;
      return;
    }
    stream->Reset();
    free_.push_back(stream);
  }

 private:
  static constexpr size_t kMaxFree = 256;
  std::vector<Connection::Stream*> free_;
};

thread_local StreamPool stream_pool;

}  // namespace

void Connection::Stream::Reset() {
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
  window_enlarged = answered = reset_after_answer = queued = false;
}

namespace {

// What a stream held open by an unsent reply costs besides the reply (our
// stream and nghttp2's), counted so that many tiny replies are bounded too.
constexpr size_t kQueuedStreamOverhead = 512;

constexpr uint8_t kNoCopy = NGHTTP2_NV_FLAG_NO_COPY_NAME | NGHTTP2_NV_FLAG_NO_COPY_VALUE;

template <size_t N, size_t M>
constexpr nghttp2_nv Header(const char (&name)[N], const char (&value)[M]) {
  return {const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(name)),
          const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(value)), N - 1, M - 1, kNoCopy};
}

nghttp2_nv CopiedHeader(std::string_view name, std::string_view value) {
  return {const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(name.data())),
          const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NO_COPY_NAME};
}

const nghttp2_nv kReplyHeaders[] = {Header(":status", "200"), Header("content-type", "application/grpc")};
const nghttp2_nv kOkTrailers[] = {Header("grpc-status", "0")};

std::string_view View(const uint8_t* data, size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

Connection* Self(void* user_data) {
  return static_cast<Connection*>(user_data);
}

Connection::Stream* StreamOf(nghttp2_session* session, int32_t id) {
  return static_cast<Connection::Stream*>(nghttp2_session_get_stream_user_data(session, id));
}

}  // namespace

// The session's callbacks, each a thin step into the connection.
struct SessionCallbacks {
  static int OnBeginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Connection* self = Self(user_data);
    auto* stream = stream_pool.Take();
    stream->id = frame->hd.stream_id;
    stream->next = self->streams_;
    if (self->streams_) self->streams_->prev = stream;
    self->streams_ = stream;
    ++self->open_calls_;
    nghttp2_session_set_stream_user_data(session, frame->hd.stream_id, stream);
    return 0;
  }

  static int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void*) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Connection::Stream* stream = StreamOf(session, frame->hd.stream_id);
    if (!stream) return 0;
    std::string_view key = View(name, namelen), text = View(value, valuelen);
    if (key == ":path") {
      stream->path.assign(text);
    } else if (key == ":method") {
      stream->is_post = text == "POST";
    } else if (key == "content-type") {
      stream->content_type_ok = IsGrpcContentType(text);
    } else if (key == "grpc-encoding") {
      if (text != "identity") stream->encoding.assign(text);
    }
    return 0;
  }

  static int OnFrameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Connection* self = Self(user_data);
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS: {
        Connection::Stream* stream = StreamOf(session, frame->hd.stream_id);
        if (!stream) return 0;
        if (frame->headers.cat == NGHTTP2_HCAT_REQUEST) self->OnRequestHeadersDone(stream);
        if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) self->OnRequestEnd(stream);
        return 0;
      }
      case NGHTTP2_DATA:
        if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
          if (Connection::Stream* stream = StreamOf(session, frame->hd.stream_id)) self->OnRequestEnd(stream);
        }
        return 0;
      case NGHTTP2_SETTINGS:
        if (!(frame->hd.flags & NGHTTP2_FLAG_ACK) && !self->settings_received_) {
          self->settings_received_ = true;
          self->loop_.CancelTimer(self->preface_timer_);
        }
        return 0;
      case NGHTTP2_PING:
        if (!(frame->hd.flags & NGHTTP2_FLAG_ACK)) self->OnClientPing();
        return 0;
      default:
        return 0;
    }
  }

  static int OnDataChunk(nghttp2_session* session, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                         void* user_data) {
    if (Connection::Stream* stream = StreamOf(session, stream_id)) Self(user_data)->OnRequestData(stream, data, len);
    return 0;
  }

  static int OnFrameSent(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Connection* self = Self(user_data);
    if (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) self->reset_ping_strikes_ = true;
    if (frame->hd.type == NGHTTP2_HEADERS && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      // An early answer (an error before the request ended): tell the
      // client to stop sending, now that the answer is on its way.
      Connection::Stream* stream = StreamOf(session, frame->hd.stream_id);
      if (stream && stream->reset_after_answer && !nghttp2_session_get_stream_remote_close(session, stream->id)) {
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_NO_ERROR);
      }
    }
    return 0;
  }

  // Hands nghttp2 the next piece of a reply, as flow control allows; the
  // trailers follow the last piece.
  static ssize_t ReadReply(nghttp2_session* session, int32_t stream_id, uint8_t* buf, size_t length,
                           uint32_t* data_flags, nghttp2_data_source* source, void* user_data) {
    auto* stream = static_cast<Connection::Stream*>(source->ptr);
    size_t n = std::min(length, stream->reply.size() - stream->reply_offset);
    memcpy(buf, stream->reply.data() + stream->reply_offset, n);
    stream->reply_offset += n;
    Self(user_data)->queued_reply_bytes_ -= n;
    if (stream->reply_offset == stream->reply.size()) {
      *data_flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      Recycle(stream->reply);
      stream->reply_offset = 0;
      stream->queued = false;
      Self(user_data)->queued_reply_bytes_ -= kQueuedStreamOverhead;
      if (nghttp2_submit_trailer(session, stream_id, kOkTrailers, 1) != 0) return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return static_cast<ssize_t>(n);
  }

  static int OnStreamClose(nghttp2_session* session, int32_t stream_id, uint32_t, void* user_data) {
    Connection::Stream* stream = StreamOf(session, stream_id);
    if (!stream) return 0;
    nghttp2_session_set_stream_user_data(session, stream_id, nullptr);
    Self(user_data)->Forget(stream);
    return 0;
  }
};

Connection::Connection(int fd, EventLoop& loop, const Server& server, std::function<void(Connection*)> on_closed)
    : fd_(fd), loop_(loop), server_(server), options_(server.options()), on_closed_(std::move(on_closed)) {}

Connection::~Connection() {
  if (session_) nghttp2_session_del(session_);
  while (streams_) Forget(streams_);
  if (!closed_ && fd_ >= 0) close(fd_);
}

void Connection::Forget(Stream* stream) {
  if (stream->prev)
    stream->prev->next = stream->next;
  else
    streams_ = stream->next;
  if (stream->next) stream->next->prev = stream->prev;
  --open_calls_;
  ReleaseRequest(stream);
  if (stream->queued) queued_reply_bytes_ -= stream->reply.size() - stream->reply_offset + kQueuedStreamOverhead;
  stream_pool.Give(stream);
}

void Connection::ReleaseRequest(Stream* stream) {
  Recycle(stream->request);
  if (stream->claimed) {
    server_.request_memory().Give(stream->claimed);
    stream->claimed = 0;
  }
}

bool Connection::Start() {
  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, SessionCallbacks::OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, SessionCallbacks::OnHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, SessionCallbacks::OnFrameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, SessionCallbacks::OnDataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, SessionCallbacks::OnFrameSent);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, SessionCallbacks::OnStreamClose);
  nghttp2_option* option;
  nghttp2_option_new(&option);
  nghttp2_option_set_stream_reset_rate_limit(option, options_.reset_burst, options_.reset_rate_per_second);
  // A server session keeps closed streams for the priority tree, up to the
  // concurrent-stream limit; announcing none, it would keep every stream a
  // connection ever had. Priorities are not used here.
  nghttp2_option_set_no_closed_streams(option, 1);
  int rv = nghttp2_session_server_new3(&session_, callbacks, this, option, SessionMemoryForThisThread());
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  if (rv != 0) {
    session_ = nullptr;
    Close();
    return false;
  }
  // The one setting the server announces; everything else stays at the
  // protocol's defaults (no stream limit, 65,535-byte windows).
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_FRAME_SIZE, 16384}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);

  last_received_ = loop_.now();
  if (fd_ >= 0 && !loop_.Watch(fd_, this, true, false)) {
    Close();
    return false;
  }
  preface_timer_ = loop_.AddTimer(options_.preface_timeout_ms, [this] {
    preface_timer_ = 0;
    if (!settings_received_) Close();
  });
  keepalive_timer_ = loop_.AddTimer(options_.keepalive_idle_ms, [this] { OnKeepaliveTimer(); });
  Flush();
  return !closed_;
}

void Connection::Shutdown() {
  if (closed_ || shutting_down_) return;
  shutting_down_ = true;
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                        NGHTTP2_NO_ERROR, nullptr, 0);
  Flush();
}

void Connection::OnReadable() {
  if (closed_) return;
  // One buffer serves every connection of the loop: idle connections then
  // cost no read buffer of their own.
  static thread_local uint8_t buffer[65536];
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) {
    Receive(buffer, static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  Close();  // the peer left, or the socket failed
}

void Connection::OnWritable() {
  if (closed_) return;
  Flush();
}

void Connection::Receive(const uint8_t* data, size_t length) {
  if (closed_) return;
  last_received_ = loop_.now();
  received_since_keepalive_ping_ = true;
  ssize_t rv = nghttp2_session_mem_recv(session_, data, length);
  if (rv < 0) {
    // A fatal protocol error (a bad preface, a flood): send the GOAWAY that
    // the session may have queued, then go.
    closing_ = true;
  }
  Flush();
}

void Connection::Flush() {
  if (closed_) return;
  // Take frames from the session while the unsent output is under its
  // bound; what stays queued in the session follows once the client reads.
  while (output_.size() - output_sent_ < options_.max_pending_output_bytes) {
    const uint8_t* data;
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) {
      Close();
      return;
    }
    if (n == 0) break;
    output_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  if (fd_ < 0) output_sent_ = output_.size();  // no socket (a fuzzer): the output goes nowhere
  while (output_sent_ < output_.size()) {
    ssize_t n = send(fd_, output_.data() + output_sent_, output_.size() - output_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close();
      return;
    }
    output_sent_ += static_cast<size_t>(n);
  }
  if (output_sent_ == output_.size()) {
    output_.clear();
    output_sent_ = 0;
    if (output_.capacity() > 64 * 1024) std::string().swap(output_);
  }
  UpdateInterest();
}

void Connection::UpdateInterest() {
  bool pending = output_sent_ < output_.size();
  bool session_done = !nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_);
  if (!pending && (closing_ || session_done)) {
    Close();
    return;
  }
  if (fd_ < 0) return;
  bool read = !closing_ && output_.size() - output_sent_ < options_.max_pending_output_bytes;
  bool write = pending;
  if (read != reading_ || write != writing_) {
    reading_ = read;
    writing_ = write;
    loop_.Modify(fd_, this, read, write);
  }
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  loop_.CancelTimer(preface_timer_);
  loop_.CancelTimer(keepalive_timer_);
  if (fd_ >= 0) {
    loop_.Unwatch(fd_);
    close(fd_);
  }
  loop_.RunAfterEvents([this] {
    // The callback deletes this connection and with it on_closed_, so it
    // runs from a variable of its own.
    std::function<void(Connection*)> on_closed = std::move(on_closed_);
    on_closed(this);
  });
}

void Connection::OnKeepaliveTimer() {
  keepalive_timer_ = 0;
  if (closed_) return;
  if (awaiting_keepalive_ack_) {
    if (!received_since_keepalive_ping_) {
      Close();  // the client did not answer the keepalive ping
      return;
    }
    awaiting_keepalive_ack_ = false;
  }
  EventLoop::Clock idle = loop_.now() - last_received_;
  if (idle < options_.keepalive_idle_ms) {
    keepalive_timer_ = loop_.AddTimer(options_.keepalive_idle_ms - idle, [this] { OnKeepaliveTimer(); });
    return;
  }
  nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
  awaiting_keepalive_ack_ = true;
  received_since_keepalive_ping_ = false;
  keepalive_timer_ = loop_.AddTimer(options_.keepalive_ack_timeout_ms, [this] { OnKeepaliveTimer(); });
  Flush();
}

void Connection::OnClientPing() {
  EventLoop::Clock now = loop_.now();
  EventLoop::Clock previous = last_client_ping_;
  last_client_ping_ = now;
  // Headers or data sent since the last ping show a working peer: this ping
  // is not judged, and the count starts again.
  if (reset_ping_strikes_) {
    reset_ping_strikes_ = false;
    ping_strikes_ = 0;
    return;
  }
  int64_t min_interval =
      open_calls_ > 0 ? options_.min_ping_interval_with_calls_ms : options_.min_ping_interval_without_calls_ms;
  if (now - previous < min_interval) ++ping_strikes_;
  if (ping_strikes_ > options_.max_ping_strikes) GoAway(NGHTTP2_ENHANCE_YOUR_CALM, "too_many_pings");
}

void Connection::GoAway(uint32_t error_code, std::string_view debug) {
  if (closing_) return;
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_), error_code,
                        reinterpret_cast<const uint8_t*>(debug.data()), debug.size());
  closing_ = true;  // close once the GOAWAY is written
}

void Connection::OnRequestHeadersDone(Stream* stream) {
  if (!stream->is_post) {
    AnswerError(stream, base::Status(base::StatusCode::kInternal, "grpc: request method must be POST"), "405");
    return;
  }
  if (!stream->content_type_ok) {
    AnswerError(stream, base::Status(base::StatusCode::kInternal, "grpc: invalid request content-type"), "415");
    return;
  }
  if (!stream->encoding.empty()) {
    AnswerError(stream,
                base::Status(base::StatusCode::kUnimplemented,
                             "grpc: Decompressor is not installed for grpc-encoding \"" + stream->encoding + "\""));
    return;
  }
  stream->method = server_.FindMethod(stream->path);
  if (stream->method) return;
  const std::string& path = stream->path;
  size_t slash = path.rfind('/');
  if (path.size() < 2 || path[0] != '/' || slash == 0 || slash == std::string::npos) {
    AnswerError(stream, base::Status(base::StatusCode::kUnimplemented, "malformed method name: \"" + path + "\""));
    return;
  }
  std::string service = path.substr(1, slash - 1);
  std::string method = path.substr(slash + 1);
  AnswerError(stream, base::Status(base::StatusCode::kUnimplemented,
                                   server_.HasService(service) ? "unknown method " + method + " for service " + service
                                                               : "unknown service " + service));
}

void Connection::OnRequestData(Stream* stream, const uint8_t* data, size_t length) {
  if (stream->answered) return;
  stream->request.append(reinterpret_cast<const char*>(data), length);
  if (stream->request.size() < kMessagePrefixBytes) return;
  MessagePrefix prefix = ReadMessagePrefix(stream->request.data());
  if (prefix.length > options_.max_receive_message_bytes) {
    AnswerError(stream, MessageTooLarge(prefix.length, options_.max_receive_message_bytes));
    return;
  }
  size_t whole = kMessagePrefixBytes + prefix.length;
  if (stream->request.size() > whole) {
    AnswerError(stream,
                base::Status(base::StatusCode::kInternal, "grpc: more than one request message in a unary call"));
    return;
  }
  if (stream->claimed == 0) {
    // The whole message is counted once its size is known, before its
    // memory is taken below.
    if (!server_.request_memory().Take(whole)) {
      AnswerError(stream, base::Status(base::StatusCode::kResourceExhausted,
                                       "grpc: the server holds too many unfinished requests; try again later"));
      return;
    }
    stream->claimed = whole;
  }
  if (!stream->window_enlarged && whole > 32 * 1024) {
    // A large message: open the windows so that flow control does not hold
    // it back, and take its memory in one piece.
    stream->window_enlarged = true;
    stream->request.reserve(whole);
    int32_t window = static_cast<int32_t>(std::min<size_t>(whole, INT32_MAX));
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, stream->id, window);
    if (nghttp2_session_get_local_window_size(session_) < window) {
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, window);
    }
  }
}

void Connection::OnRequestEnd(Stream* stream) {
  if (stream->answered) return;
  UnaryRequestMessage unary = ReadUnaryRequest(stream->request, options_.max_receive_message_bytes);
  if (!unary.status.ok()) {
    AnswerError(stream, unary.status);
    return;
  }
  Answer(stream, unary.message);
}

void Connection::Answer(Stream* stream, std::string_view request) {
  stream->answered = true;
  if (queued_reply_bytes_ >= options_.max_queued_reply_bytes) {
    // Replies held back by the client's flow-control windows are at their
    // bound: refuse the call unprocessed (a client may retry it).
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_REFUSED_STREAM);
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
  queued_reply_bytes_ += stream->reply.size() + kQueuedStreamOverhead;
  stream->queued = true;
  nghttp2_data_provider provider;
  provider.source.ptr = stream;
  provider.read_callback = SessionCallbacks::ReadReply;
  if (nghttp2_submit_response(session_, stream->id, kReplyHeaders, 2, &provider) != 0) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_INTERNAL_ERROR);
  }
}

void Connection::AnswerError(Stream* stream, const base::Status& status, const char* http_status) {
  if (stream->answered) return;
  stream->answered = true;
  Recycle(stream->reply);  // never queued
  stream->reply_offset = 0;
  stream->reset_after_answer = true;
  ReleaseRequest(stream);
  std::string code = std::to_string(static_cast<int>(status.code()));
  std::string message = base::PercentEncode(status.message());
  nghttp2_nv headers[] = {
      CopiedHeader(":status", http_status),
      Header("content-type", "application/grpc"),
      CopiedHeader("grpc-status", code),
      CopiedHeader("grpc-message", message),
  };
  if (nghttp2_submit_response(session_, stream->id, headers, message.empty() ? 3 : 4, nullptr) != 0) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_INTERNAL_ERROR);
  }
}

}  // namespace rpc
