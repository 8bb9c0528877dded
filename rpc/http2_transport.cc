#include "rpc/http2_transport.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rpc/http2_headers.h"
#include "rpc/session_memory.h"

namespace rpc {
namespace {

// One read buffer serves every connection of the loop, so idle connections
// cost no buffer of their own; 64 KiB takes a full default window at once.
constexpr size_t kReadBufferBytes = 64 * 1024;

// After a burst the output buffer keeps at most this much capacity for the
// next replies; more is given back, so that one burst is not held for ever.
constexpr size_t kKeptOutputCapacity = 64 * 1024;

// DATA frames per read whose stream is judged after the read (see
// Receive): those on a stream not yet opened that do not follow its own
// HEADERS. A client needs none; more only lose an answer to a frame on a
// closed stream, never memory.
constexpr size_t kMaxUnsureDataFrames = 16;

// The one setting the server announces: the protocol's default frame size,
// stated.
constexpr uint32_t kMaxFrameBytes = 16384;

Http2Transport* Self(void* user_data) {
  return static_cast<Http2Transport*>(user_data);
}

CallStream* StreamOf(nghttp2_session* session, int32_t id) {
  return static_cast<CallStream*>(nghttp2_session_get_stream_user_data(session, id));
}

bool IsRequestHeaders(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
}

}  // namespace

// The session's callbacks, each a thin step into the transport or the call
// layer.
struct SessionCallbacks {
  // The session reports HEADERS in order, even those it is about to
  // ignore; see Http2Transport::Receive for DATA.
  static int OnBeginFrame(nghttp2_session* session, const nghttp2_frame_hd* hd, void* user_data) {
    if (hd->type != NGHTTP2_HEADERS || hd->stream_id % 2 == 0) return 0;
    ClientStreamIds::Use use = Self(user_data)->client_ids_.UseOf(hd->stream_id);
    if (use == ClientStreamIds::Use::kNotYet || nghttp2_session_find_stream(session, hd->stream_id)) return 0;
    if (use == ClientStreamIds::Use::kSkipped) {
      // It would open a stream below one already opened.
      nghttp2_session_terminate_session(session, NGHTTP2_PROTOCOL_ERROR);
      return NGHTTP2_ERR_CALLBACK_FAILURE;  // read nothing more
    }
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, hd->stream_id, NGHTTP2_STREAM_CLOSED);
    return 0;
  }

  static int OnBeginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if (!IsRequestHeaders(frame)) return 0;
    Http2Transport* self = Self(user_data);
    self->client_ids_.Opened(frame->hd.stream_id);
    if (static_cast<size_t>(self->open_streams_) >= self->options_.max_open_streams_per_connection ||
        !self->server_streams_.Take(1)) {
      // Too many unfinished calls: refused unprocessed; the rest of the
      // stream's frames find no record and are ignored.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    CallStream* stream = self->calls_.OnStreamBegin(frame->hd.stream_id);
    ++self->open_streams_;
    nghttp2_session_set_stream_user_data(session, frame->hd.stream_id, stream);
    return 0;
  }

  static int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* user_data) {
    if (!IsRequestHeaders(frame)) return 0;
    CallStream* stream = StreamOf(session, frame->hd.stream_id);
    if (stream) Self(user_data)->calls_.OnHeader(stream, BytesView(name, namelen), BytesView(value, valuelen));
    return 0;
  }

  static int OnFrameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Http2Transport* self = Self(user_data);
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS: {
        CallStream* stream = StreamOf(session, frame->hd.stream_id);
        if (!stream) return 0;
        if (frame->headers.cat == NGHTTP2_HCAT_REQUEST) self->calls_.OnHeadersEnd(stream);
        if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) self->calls_.OnRequestEnd(stream);
        return 0;
      }
      case NGHTTP2_DATA:
        if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
          if (CallStream* stream = StreamOf(session, frame->hd.stream_id)) self->calls_.OnRequestEnd(stream);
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
    if (CallStream* stream = StreamOf(session, stream_id)) Self(user_data)->calls_.OnData(stream, data, len);
    return 0;
  }

  static int OnFrameSent(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Http2Transport* self = Self(user_data);
    if (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) self->reset_ping_strikes_ = true;
    if (frame->hd.type == NGHTTP2_HEADERS && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      // An early answer (before the request ended): tell the client to stop
      // sending, now that the answer is on its way.
      int32_t id = frame->hd.stream_id;
      if (StreamOf(session, id) && !nghttp2_session_get_stream_remote_close(session, id)) {
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
      }
    }
    return 0;
  }

  // Hands nghttp2 the next piece of a reply, as flow control allows; the
  // trailers follow the last piece.
  static ssize_t ReadReply(nghttp2_session* session, int32_t stream_id, uint8_t* buf, size_t length,
                           uint32_t* data_flags, nghttp2_data_source* source, void* user_data) {
    ReplyPiece piece = Self(user_data)->calls_.ReadReply(static_cast<CallStream*>(source->ptr), buf, length);
    if (!piece.trailers.empty()) {
      *data_flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      if (nghttp2_submit_trailer(session, stream_id, piece.trailers.data(), piece.trailers.size()) != 0) {
        return NGHTTP2_ERR_CALLBACK_FAILURE;
      }
    }
    return static_cast<ssize_t>(piece.length);
  }

  // A reply that cannot be sent (a header block beyond what nghttp2 may
  // send, say) would leave its stream open for the connection's life and
  // the caller waiting out its deadline: the stream is reset instead.
  static int OnFrameNotSent(nghttp2_session* session, const nghttp2_frame* frame, int, void*) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_INTERNAL_ERROR);
    return 0;
  }

  static int OnStreamClose(nghttp2_session* session, int32_t stream_id, uint32_t, void* user_data) {
    CallStream* stream = StreamOf(session, stream_id);
    if (!stream) return 0;
    nghttp2_session_set_stream_user_data(session, stream_id, nullptr);
    Http2Transport* self = Self(user_data);
    --self->open_streams_;
    self->server_streams_.Give(1);
    self->calls_.OnStreamClose(stream);
    return 0;
  }
};

Http2Transport::Http2Transport(int fd, EventLoop& loop, const ServerOptions& options, OpenStreams& server_streams,
                               CallLayer& calls, std::function<void()> on_closed)
    : fd_(fd),
      loop_(loop),
      options_(options),
      server_streams_(server_streams),
      calls_(calls),
      on_closed_(std::move(on_closed)) {}

Http2Transport::~Http2Transport() {
  // The session drops its streams unreported.
  server_streams_.Give(static_cast<size_t>(open_streams_));
  if (session_) nghttp2_session_del(session_);
  if (!closed_) close(fd_);
}

bool Http2Transport::Start() {
  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, SessionCallbacks::OnBeginFrame);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, SessionCallbacks::OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, SessionCallbacks::OnHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, SessionCallbacks::OnFrameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, SessionCallbacks::OnDataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, SessionCallbacks::OnFrameSent);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, SessionCallbacks::OnStreamClose);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks, SessionCallbacks::OnFrameNotSent);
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
  // Everything else stays at the protocol's defaults (no stream limit,
  // 65,535-byte windows).
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kMaxFrameBytes}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);

  last_received_ = loop_.now();
  if (!loop_.Watch(fd_, this, true, false)) {
    Close();
    return false;
  }
  preface_timer_ = loop_.AddTimer(options_.preface_timeout_ms, [this] {
    preface_timer_ = 0;
    if (!settings_received_) Close();
  });
  keepalive_timer_ = loop_.AddTimer(options_.keepalive_idle_ms, [this] { OnKeepaliveTimer(); });
  stall_timer_ = loop_.AddTimer(options_.request_stall_timeout_ms, [this] { OnStallTimer(); });
  Flush();
  return !closed_;
}

void Http2Transport::Shutdown() {
  if (closed_ || shutting_down_) return;
  shutting_down_ = true;
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                        NGHTTP2_NO_ERROR, nullptr, 0);
  Flush();
}

void Http2Transport::OnReadable() {
  if (closed_) return;
  static thread_local uint8_t buffer[kReadBufferBytes];
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) {
    Receive(buffer, static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n < 0) {
    Close();  // the socket failed
    return;
  }
  // The peer finished sending (it may only have half-closed): answer what
  // it asked for, then close.
  closing_ = true;
  Flush();
}

void Http2Transport::OnWritable() {
  if (closed_) return;
  Flush();
}

void Http2Transport::Receive(const uint8_t* data, size_t length) {
  last_received_ = loop_.now();
  received_since_keepalive_ping_ = true;
  // DATA on a client stream not yet opened when scanned may be on one that
  // this same read opens or skips: judged once the session has taken the
  // read. DATA that follows its stream's HEADERS in the read (the usual
  // call) is on a stream the session has just opened, or ignores, and needs
  // no judging. A stream the client resets later in the read is its own
  // business.
  int32_t unsure[kMaxUnsureDataFrames];
  size_t unsure_count = 0;
  int32_t headers_in_read = 0;  // stream of the last HEADERS frame in this read
  frames_.Scan(data, length, [&](const FrameHeader& header) {
    if (header.stream_id % 2 == 0) return;  // the connection's or the server's: the session judges
    if (header.type == NGHTTP2_HEADERS) {
      headers_in_read = header.stream_id;
    } else if (header.type == NGHTTP2_RST_STREAM) {
      for (size_t i = 0; i < unsure_count; ++i) {
        if (unsure[i] == header.stream_id) unsure[i] = 0;
      }
    } else if (header.type == NGHTTP2_DATA && header.stream_id != headers_in_read) {
      if (client_ids_.UseOf(header.stream_id) != ClientStreamIds::Use::kNotYet) {
        AnswerDataOnClosedStream(header.stream_id);
      } else if (unsure_count < kMaxUnsureDataFrames) {
        unsure[unsure_count++] = header.stream_id;
      }
    }
  });
  ssize_t rv = nghttp2_session_mem_recv(session_, data, length);
  for (size_t i = 0; rv >= 0 && i < unsure_count; ++i) {
    if (unsure[i] != 0 && client_ids_.UseOf(unsure[i]) != ClientStreamIds::Use::kNotYet) {
      AnswerDataOnClosedStream(unsure[i]);
    }
  }
  if (rv < 0) {
    // A fatal protocol error (a bad preface, a flood): send the GOAWAY that
    // the session may have queued, then go.
    closing_ = true;
  }
  Flush();
}

void Http2Transport::AnswerDataOnClosedStream(int32_t stream_id) {
  if (nghttp2_session_find_stream(session_, stream_id)) return;  // open: the session's
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_STREAM_CLOSED);
}

void Http2Transport::SubmitResponse(int32_t stream_id, std::span<const nghttp2_nv> headers, CallStream* body) {
  nghttp2_data_provider provider;
  provider.source.ptr = body;
  provider.read_callback = SessionCallbacks::ReadReply;
  if (nghttp2_submit_response(session_, stream_id, headers.data(), headers.size(), body ? &provider : nullptr) != 0) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
  }
}

void Http2Transport::ResetStream(int32_t stream_id, uint32_t error_code) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, error_code);
}

void Http2Transport::WidenReceiveWindow(int32_t stream_id, int32_t window) {
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, stream_id, window);
  if (nghttp2_session_get_local_window_size(session_) < window) {
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, window);
  }
}

void Http2Transport::Flush() {
  if (closed_) return;
  for (;;) {
    // Take frames from the session while the unsent output is under its
    // bound; what stays queued in the session follows once the socket
    // takes this.
    bool session_empty = false;
    while (output_.size() - output_sent_ < options_.max_pending_output_bytes) {
      const uint8_t* data;
      ssize_t n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) {
        Close();
        return;
      }
      if (n == 0) {
        session_empty = true;
        break;
      }
      output_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    bool socket_full = false;
    while (output_sent_ < output_.size()) {
      ssize_t n = send(fd_, output_.data() + output_sent_, output_.size() - output_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          socket_full = true;
          break;
        }
        Close();
        return;
      }
      output_sent_ += static_cast<size_t>(n);
    }
    ReleaseSentOutput();
    // The socket took everything: take more from the session now, since no
    // write readiness will come to ask for it.
    if (socket_full || session_empty) break;
  }
  UpdateInterest();
}

void Http2Transport::ReleaseSentOutput() {
  if (output_sent_ == output_.size()) {
    output_.clear();
    output_sent_ = 0;
    if (output_.capacity() > kKeptOutputCapacity) std::string().swap(output_);
  } else if (output_sent_ >= kKeptOutputCapacity) {
    // A peer that reads slowly while calls keep coming may never let the
    // output empty: drop what was sent, moving only the unsent rest
    // (bounded by max_pending_output_bytes and a frame), once per
    // kKeptOutputCapacity bytes sent at most.
    output_.erase(0, output_sent_);
    output_sent_ = 0;
  }
}

void Http2Transport::UpdateInterest() {
  bool pending = output_sent_ < output_.size();
  // Closing waits for the session's last frames too (GOAWAY, final
  // replies), not only for what the socket has yet to take.
  bool nothing_to_send = !nghttp2_session_want_write(session_);
  bool session_done = !nghttp2_session_want_read(session_) && nothing_to_send;
  if (!pending && (closing_ ? nothing_to_send : session_done)) {
    Close();
    return;
  }
  bool read = !closing_ && output_.size() - output_sent_ < options_.max_pending_output_bytes;
  bool write = pending;
  if (read != reading_ || write != writing_) {
    reading_ = read;
    writing_ = write;
    loop_.Modify(fd_, this, read, write);
  }
}

void Http2Transport::Close() {
  if (closed_) return;
  closed_ = true;
  loop_.CancelTimer(preface_timer_);
  loop_.CancelTimer(keepalive_timer_);
  loop_.CancelTimer(stall_timer_);
  loop_.Unwatch(fd_);
  close(fd_);
  loop_.RunAfterEvents([this] {
    // The callback deletes this transport and with it on_closed_, so it
    // runs from a variable of its own.
    std::function<void()> on_closed = std::move(on_closed_);
    on_closed();
  });
}

void Http2Transport::OnKeepaliveTimer() {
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

void Http2Transport::OnStallTimer() {
  stall_timer_ = 0;
  if (closed_) return;
  calls_.ResetStalledRequests();
  stall_timer_ = loop_.AddTimer(options_.request_stall_timeout_ms, [this] { OnStallTimer(); });
  Flush();
}

void Http2Transport::OnClientPing() {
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
      open_streams_ > 0 ? options_.min_ping_interval_with_calls_ms : options_.min_ping_interval_without_calls_ms;
  if (now - previous < min_interval) ++ping_strikes_;
  if (ping_strikes_ > options_.max_ping_strikes) GoAway(NGHTTP2_ENHANCE_YOUR_CALM, "too_many_pings");
}

void Http2Transport::GoAway(uint32_t error_code, std::string_view debug) {
  if (closing_) return;
  nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_), error_code,
                        reinterpret_cast<const uint8_t*>(debug.data()), debug.size());
  closing_ = true;  // close once the GOAWAY is written
}

}  // namespace rpc
