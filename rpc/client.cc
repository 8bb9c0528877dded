/*
 * Makes one unary gRPC call over cleartext HTTP/2. CallUnary resolves and connects within a single
 * Deadline, then a Call drives an nghttp2 client session by hand over the non-blocking socket. Run
 * frames the request with its message prefix and lets nghttp2 pull it through ReadRequest. It then
 * loops on poll, moving session output into out_ and feeding received bytes back into the session.
 * The static callbacks fill the reply fields for the one stream this Call opened, and once that
 * stream closes Outcome turns them into a result. The outer StatusOr fails only when no answer
 * came; a server's error status travels inside UnaryAnswer.
 */
#include "rpc/client.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "base/percent_encoding.h"
#include "rpc/http2_headers.h"

namespace rpc {
namespace {

using Clock = std::chrono::steady_clock;

// Fixes the end time once, at construction; Connect and the Call share one instance, so time spent
// connecting counts against the same timeout.
class Deadline {
 public:
  explicit Deadline(int64_t timeout_ms)
      : timeout_ms_(timeout_ms), end_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}

  // Whole milliseconds left, rounded up so that poll never wakes early.
  int RemainingMs() const {
    // With 0.3 ms left, ceil gives 1 rather than 0, which would make poll return at once and the
    // loop spin; a passed end gives a negative count, clamped to 0, and very distant ends are
    // clamped to INT_MAX for poll's int argument.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
  }
  bool Expired() const { return Clock::now() >= end_; }
  int64_t timeout_ms() const { return timeout_ms_; }

 private:
  int64_t timeout_ms_;
  Clock::time_point end_;
};

// Owns a socket.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands this object's old descriptor to `other`, whose destructor then closes it.
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

using CallResult = base::StatusOr<UnaryAnswer>;

// A call that got no answer.
base::Status Unanswered(base::StatusCode code, std::string reason) {
  // Such a status fails the outer StatusOr, unlike Answered, whose status is the server's and is
  // carried inside a UnaryAnswer.
  return base::Status(code, std::move(reason));
}

// A call that the server answered with the error `status`.
CallResult Answered(base::Status status) {
  return UnaryAnswer(std::move(status));
}

base::Status TimedOut(const Deadline& deadline) {
  return Unanswered(base::StatusCode::kDeadlineExceeded,
                    "no answer within " + std::to_string(deadline.timeout_ms()) + " ms");
}

// Splits "host:port" and "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view address, std::string* host, std::string* port) {
  // The last colon separates the port, so colons inside a bracketed IPv6 host are kept:
  // "[::1]:50051" gives host "::1" and port "50051", while "host:" has no port and fails.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return false;
  std::string_view h = address.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // ":80" and "[]:80" leave an empty host and fail; the port text is not checked here, so
  // getaddrinfo rejects what it cannot resolve.
  if (h.empty()) return false;
  host->assign(h);
  port->assign(address.substr(colon + 1));
  return true;
}

// Connects to the first address of `address` that accepts, within the
// deadline. The failure names the last error, in the system's words.
base::StatusOr<Socket> Connect(std::string_view address, const Deadline& deadline) {
  std::string host, port;
  if (!SplitHostPort(address, &host, &port)) {
    return Unanswered(base::StatusCode::kUnavailable, "address is not host:port");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // AF_UNSPEC lets the name resolve to IPv4 and IPv6 addresses alike, which are tried in the order
  // returned.
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Unanswered(base::StatusCode::kUnavailable, gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  std::string last_error = "no address";
  for (addrinfo* a = addresses.get(); a; a = a->ai_next) {
    // Non-blocking so that the connect below can be bounded by the deadline; a socket that fails
    // is closed by Socket's destructor when the loop moves on.
    Socket s(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (s.fd() < 0) {
      last_error = strerror(errno);
      continue;
    }
    int error = 0;
    if (connect(s.fd(), a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // EINPROGRESS means the connection is still being made: writability signals that it
      // finished, and SO_ERROR then tells whether it succeeded.
      if (error == EINPROGRESS) {
        pollfd p{s.fd(), POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, deadline.RemainingMs());
        while (ready < 0 && errno == EINTR);
        // A timeout on one address ends the whole call; later addresses are not tried.
        if (ready == 0) return TimedOut(deadline);
        socklen_t length = sizeof error;
        if (ready < 0)
          error = errno;
        else if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
          error = errno;
      }
    }
    // Any other failure is remembered for the final message and the next address is tried.
    if (error != 0) {
      last_error = strerror(error);
      continue;
    }
    // Headers and data go out in small writes; waiting to merge them would
    // only add latency to a one-call connection.
    int one = 1;
    setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
  }
  return Unanswered(base::StatusCode::kUnavailable, last_error);
}

// The status that a reply without grpc-status stands for, by its HTTP status.
base::StatusCode CodeForHttpStatus(int http_status) {
  // For example 404 gives kUnimplemented, and any unlisted status, 500 included, gives kUnknown.
  switch (http_status) {
    case 400:
      return base::StatusCode::kInternal;
    case 401:
      return base::StatusCode::kUnauthenticated;
    case 403:
      return base::StatusCode::kPermissionDenied;
    case 404:
      return base::StatusCode::kUnimplemented;
    case 429:
    case 502:
    case 503:
    case 504:
      return base::StatusCode::kUnavailable;
    default:
      return base::StatusCode::kUnknown;
  }
}

// A status code or HTTP status: one to three decimal digits.
std::optional<int> ParseSmallNumber(std::string_view text) {
  // "200" gives 200, while "", "2000", "+1" and "20a" give nullopt, so a parsed value is never
  // negative or above 999.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string GrpcTimeout(int64_t timeout_ms) {
  // At most eight digits are allowed.
  if (timeout_ms <= 99'999'999) return std::to_string(std::max<int64_t>(timeout_ms, 1)) + "m";
  return std::to_string(std::min<int64_t>(timeout_ms / 1000, 99'999'999)) + "S";
}

// One HTTP/2 client session carrying one call on a connected socket.
class Call {
 public:
  // Keeps references to `options` and `deadline`, so both must outlive the Call; the socket stays
  // owned by the caller.
  Call(int fd, const ClientOptions& options, const Deadline& deadline)
      : fd_(fd), options_(options), deadline_(deadline) {}
  ~Call() {
    if (session_) nghttp2_session_del(session_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  CallResult Run(std::string_view authority, std::string_view path, std::string_view request);

 private:
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* user_data);
  static int OnDataChunk(nghttp2_session* session, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                         void* user_data);
  static int OnStreamClose(nghttp2_session*, int32_t stream_id, uint32_t error_code, void* user_data);
  static ssize_t ReadRequest(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* data_flags,
                             nghttp2_data_source*, void* user_data);

  bool Start(std::string_view authority, std::string_view path);
  // Moves what the session has to send into out_, up to
  // ClientOptions::max_pending_output_bytes unsent; false on a session
  // error.
  bool TakeOutput();
  CallResult Outcome() const;
  CallResult OkReply() const;

  int fd_;
  const ClientOptions& options_;
  const Deadline& deadline_;
  nghttp2_session* session_ = nullptr;
  // Stays -1 until Start submits the request; every callback ignores events of any other stream.
  int32_t stream_id_ = -1;

  std::string body_;  // prefix and request message
  size_t body_offset_ = 0;
  std::string out_;  // bytes for the socket
  size_t out_offset_ = 0;

  std::string reply_;  // DATA as received: prefix and message
  int http_status_ = 0;
  // Kept as text and parsed only in Outcome; it is set from whichever HEADERS frame carries it,
  // response headers or trailers.
  std::optional<std::string> grpc_status_;
  std::string grpc_message_;
  // Set once the reply overflowed the limit; reply_ is then emptied and stays so.
  bool reply_too_large_ = false;
  bool stream_closed_ = false;
  // The HTTP/2 error code from OnStreamClose, NGHTTP2_NO_ERROR for a stream that ended normally.
  uint32_t close_error_code_ = 0;
};

int Call::OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                   const uint8_t* value, size_t valuelen, uint8_t, void* user_data) {
  auto* self = static_cast<Call*>(user_data);
  // Trailers arrive as a second HEADERS frame on the same stream, so both pass this filter.
  if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != self->stream_id_) return 0;
  std::string_view key = BytesView(name, namelen), text = BytesView(value, valuelen);
  if (key == ":status") {
    // A missing or unreadable :status leaves 0, which Outcome treats as no HTTP status.
    self->http_status_ = ParseSmallNumber(text).value_or(0);
  } else if (key == "grpc-status") {
    self->grpc_status_.emplace(text);
  } else if (key == "grpc-message") {
    // Malformed escapes are kept as they are rather than failing the header.
    self->grpc_message_ = *base::PercentDecode(text, base::MalformedEscape::kKeep);
  }
  return 0;
}

int Call::OnDataChunk(nghttp2_session* session, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                      void* user_data) {
  auto* self = static_cast<Call*>(user_data);
  if (stream_id != self->stream_id_ || self->reply_too_large_) return 0;
  // Prefix and message at most; a limit near SIZE_MAX (any size) must not
  // wrap into a small one where size_t is 32 bits wide.
  const size_t max_message = self->options_.max_receive_message_bytes;
  // The limit covers prefix plus message; a limit so large that adding the prefix would wrap is
  // taken as SIZE_MAX.
  const size_t max_reply = max_message <= SIZE_MAX - kMessagePrefixBytes ? kMessagePrefixBytes + max_message : SIZE_MAX;
  // Compared as remaining room so that no sum can overflow; reply_ never grows past max_reply, so
  // the subtraction cannot wrap.
  if (len > max_reply - self->reply_.size()) {
    // The flag makes later chunks be dropped, the buffer is freed and the stream is cancelled;
    // Outcome checks the flag first, so the resulting CANCEL close code is not reported as a
    // server reset.
    self->reply_too_large_ = true;
    self->reply_.clear();
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
    return 0;
  }
  self->reply_.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int Call::OnStreamClose(nghttp2_session*, int32_t stream_id, uint32_t error_code, void* user_data) {
  auto* self = static_cast<Call*>(user_data);
  if (stream_id != self->stream_id_) return 0;
  // Run sees this flag right after its next TakeOutput and returns Outcome.
  self->stream_closed_ = true;
  self->close_error_code_ = error_code;
  return 0;
}

ssize_t Call::ReadRequest(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* data_flags,
                          nghttp2_data_source*, void* user_data) {
  auto* self = static_cast<Call*>(user_data);
  // nghttp2 asks for at most what flow control and frame size allow, so the body may go out over
  // several calls; body_offset_ records how far it got.
  size_t n = std::min(length, self->body_.size() - self->body_offset_);
  memcpy(buf, self->body_.data() + self->body_offset_, n);
  self->body_offset_ += n;
  // EOF on the last piece lets nghttp2 end the stream with that DATA frame; with an empty request
  // message only the prefix is sent.
  if (self->body_offset_ == self->body_.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

bool Call::Start(std::string_view authority, std::string_view path) {
  nghttp2_session_callbacks* callbacks;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
  nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnDataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnStreamClose);
  int rv = nghttp2_session_client_new(&session_, callbacks, this);
  // The session keeps its own copy of the callbacks, so the set can be freed right away.
  nghttp2_session_callbacks_del(callbacks);
  if (rv != 0) return false;

  // Server push is switched off, since this client only reads the stream it opens.
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0}};
  if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1) != 0) return false;

  // The deadline is also sent to the server as grpc-timeout, in the format GrpcTimeout builds.
  std::string timeout = GrpcTimeout(options_.timeout_ms);
  const auto header = [](std::string_view name, std::string_view value) { return HeaderField(name, value); };
  const nghttp2_nv headers[] = {
      header(":method", "POST"),       header(":scheme", "http"), header(":path", path),
      header(":authority", authority), header("te", "trailers"),  header("content-type", "application/grpc"),
      header("grpc-timeout", timeout),
  };
  nghttp2_data_provider provider{};
  provider.read_callback = ReadRequest;
  // `this` is passed as stream user data; the returned id is positive on success and a negative
  // nghttp2 error otherwise.
  stream_id_ = nghttp2_submit_request(session_, nullptr, headers, std::size(headers), &provider, this);
  return stream_id_ > 0;
}

bool Call::TakeOutput() {
  // The bound is checked before each pull, so out_ may exceed it by up to one chunk; when the loop
  // stops at the bound, the rest stays queued in the session.
  while (out_.size() - out_offset_ < options_.max_pending_output_bytes) {
    const uint8_t* data;
    // The chunk stays valid only until the next nghttp2 call, hence the copy into out_.
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return false;
    if (n == 0) return true;
    out_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  return true;
}

CallResult Call::Run(std::string_view authority, std::string_view path, std::string_view request) {
  // The prefix stores the length in 32 bits, so a larger message cannot be framed.
  if (request.size() > UINT32_MAX) {
    return Unanswered(base::StatusCode::kResourceExhausted, "request message too large for one gRPC message");
  }
  body_.resize(kMessagePrefixBytes);
  WriteMessagePrefix(body_.data(), static_cast<uint32_t>(request.size()));
  body_.append(request);
  if (!Start(authority, path)) return Unanswered(base::StatusCode::kInternal, "cannot set up the HTTP/2 session");

  // Each recv fills at most this buffer, and the session is handed the bytes read at once.
  char buffer[16384];
  for (;;) {
    // Output is drained first, so a reset queued by the last input goes out, and a close seen
    // during that input is noticed just below.
    if (!TakeOutput()) return Unanswered(base::StatusCode::kInternal, "HTTP/2 session failed");
    if (stream_closed_) return Outcome();
    bool sending = out_offset_ < out_.size();
    // Over the bound, read nothing until the server takes our output.
    bool reading = out_.size() - out_offset_ < options_.max_pending_output_bytes;
    // With nothing to send and a session that will take no more input, nothing can make progress
    // before our stream closed.
    if (!sending && !nghttp2_session_want_read(session_)) {
      return Unanswered(base::StatusCode::kUnavailable, "connection closed by the server before the reply");
    }
    // Checked after the close test, so a reply that completed just at the deadline is still
    // returned.
    if (deadline_.Expired()) return TimedOut(deadline_);

    pollfd p{fd_, static_cast<short>((reading ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0};
    int ready = poll(&p, 1, deadline_.RemainingMs());
    if (ready < 0 && errno != EINTR) return Unanswered(base::StatusCode::kUnavailable, strerror(errno));
    // A timeout or EINTR loops back, where Expired ends the call once the deadline has passed.
    if (ready <= 0) continue;

    if (sending && (p.revents & POLLOUT)) {
      // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
      // the process.
      ssize_t n = send(fd_, out_.data() + out_offset_, out_.size() - out_offset_, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        return Unanswered(base::StatusCode::kUnavailable, strerror(errno));
      if (n > 0) out_offset_ += static_cast<size_t>(n);
      // Fully sent output resets the buffer; after a partial send out_offset_ simply advances
      // until the sent part reaches the bound, and only then is the buffer compacted.
      if (out_offset_ == out_.size()) {
        out_.clear();
        out_offset_ = 0;
      } else if (out_offset_ >= options_.max_pending_output_bytes) {
        // Sent output is dropped as it goes, moving only the unsent rest.
        out_.erase(0, out_offset_);
        out_offset_ = 0;
      }
    }
    // POLLHUP and POLLERR are passed on to recv so that it reports the end of stream or the socket
    // error.
    if (reading && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        return Unanswered(base::StatusCode::kUnavailable, strerror(errno));
      // The server closed the connection before our stream closed, so the reply can never arrive.
      if (n == 0) return Unanswered(base::StatusCode::kUnavailable, "connection closed by the server before the reply");
      if (n > 0) {
        // The callbacks fire during this call, filling the reply fields and possibly setting
        // stream_closed_.
        ssize_t used = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buffer), n);
        // Whatever answers there does not speak gRPC's HTTP/2.
        if (used < 0) {
          return Unanswered(base::StatusCode::kUnavailable,
                            std::string("HTTP/2 protocol error: ") + nghttp2_strerror(static_cast<int>(used)));
        }
      }
    }
  }
}

// The call's result once its stream has closed.
CallResult Call::Outcome() const {
  // Checked first because this side reset the stream itself; otherwise the CANCEL close code would
  // be read as the server's reset.
  if (reply_too_large_) {
    return Answered(
        base::Status(base::StatusCode::kResourceExhausted,
                     "reply message larger than " + std::to_string(options_.max_receive_message_bytes) + " bytes"));
  }
  // A grpc-status decides the outcome even when :status was not 200 or the stream was reset
  // afterwards.
  if (grpc_status_) {
    // Text such as "ok" or "1000" becomes -1, which the range check below turns into kUnknown.
    int code = ParseSmallNumber(*grpc_status_).value_or(-1);
    // Codes this side does not know count as UNKNOWN, as in every gRPC.
    if (code < 0 || code > static_cast<int>(base::StatusCode::kUnauthenticated)) {
      return Answered(base::Status(base::StatusCode::kUnknown, grpc_message_));
    }
    // Codes 1 through kUnauthenticated are cast straight to base::StatusCode with the server's
    // message; only 0 goes on to need a valid reply message.
    if (code != 0) return Answered(base::Status(static_cast<base::StatusCode>(code), grpc_message_));
    return OkReply();
  }
  // The server gave up on the call before running it (it is going away).
  if (close_error_code_ == NGHTTP2_REFUSED_STREAM) {
    // Returned as unanswered, so the caller sees a failed call rather than a server status.
    return Unanswered(base::StatusCode::kUnavailable, "the server refused the call");
  }
  // Only reached without grpc-status; a 200 without it falls through to the reset and
  // missing-status cases.
  if (http_status_ != 0 && http_status_ != 200) {
    return Answered(base::Status(CodeForHttpStatus(http_status_), "HTTP status " + std::to_string(http_status_)));
  }
  // A reset with NGHTTP2_CANCEL maps to kCancelled and any other HTTP/2 error code to kInternal,
  // with the code named in the message.
  if (close_error_code_ != NGHTTP2_NO_ERROR) {
    base::StatusCode code =
        close_error_code_ == NGHTTP2_CANCEL ? base::StatusCode::kCancelled : base::StatusCode::kInternal;
    return Answered(
        base::Status(code, std::string("stream reset by the server: ") + nghttp2_http2_strerror(close_error_code_)));
  }
  return Answered(base::Status(base::StatusCode::kInternal, "reply without grpc-status"));
}

// A reply with status OK must carry exactly one uncompressed message.
CallResult Call::OkReply() const {
  const auto internal = [](const char* text) { return Answered(base::Status(base::StatusCode::kInternal, text)); };
  // `ended` is true because the stream has closed; every fault becomes kInternal with its own
  // message.
  switch (CheckSingleMessage(reply_, options_.max_receive_message_bytes, /*ended=*/true)) {
    case MessageFault::kNone:
      // The message is returned without its prefix.
      return UnaryAnswer(reply_.substr(kMessagePrefixBytes));
    case MessageFault::kNoMessage:
      return internal("status OK without a reply message");
    case MessageFault::kCompressed:
    case MessageFault::kInvalidFlag:
      return internal("compressed reply message, but no compression was offered");
    case MessageFault::kMoreThanOne:
      return internal("more than one reply message");
    case MessageFault::kTooLarge:  // announced, but more than the stream may carry
    case MessageFault::kCutShort:
      return internal("reply message cut short");
  }
  return internal("invalid reply message");
}

}  // namespace

base::StatusOr<UnaryAnswer> CallUnary(std::string_view address, std::string_view path, std::string_view request,
                                      const ClientOptions& options) {
  // The deadline starts here, so resolving and connecting take from the same timeout as the call
  // itself.
  Deadline deadline(options.timeout_ms);
  base::StatusOr<Socket> connected = Connect(address, deadline);
  if (!connected.ok()) return std::move(connected).status();
  Call call(connected->fd(), options, deadline);
  // The address string as given, brackets included, becomes the :authority header.
  return call.Run(address, path, request);
}

}  // namespace rpc
