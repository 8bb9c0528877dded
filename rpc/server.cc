#include "rpc/server.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "rpc/connection.h"
#include "rpc/event_loop.h"

namespace rpc {
namespace {

// Connections taken per readiness of the listener: a bounded batch, so that
// a connection storm cannot starve the open connections.
constexpr int kAcceptBatch = 64;

void TuneAcceptedSocket(int fd, unsigned user_timeout_ms) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

}  // namespace

AcceptErrorKind ClassifyAcceptError(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return AcceptErrorKind::kNoneLeft;
    // Interrupted, or the error belongs to the pending connection, which
    // died in the backlog or whose network went away (accept(2) lists the
    // network errors Linux passes on this way): the next one may be fine.
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENOPROTOOPT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
      return AcceptErrorKind::kRetryNow;
    // Out of descriptors or memory for now, or a firewall's refusal: wait a
    // little before trying again.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPERM:
      return AcceptErrorKind::kPause;
    default:
      return AcceptErrorKind::kFatal;
  }
}

// The loop of one Serve call: the listener, the wake-up descriptor and the
// connections.
class Server::Loop {
 public:
  Loop(Server& server, Listener& listener) : server_(server), listener_(listener), acceptor_(*this), waker_(*this) {}

  ~Loop() {
    for (Connection* c : connections_) delete c;
  }

  base::Status Run(int wake_fd) {
    if (!loop_.status().ok()) return loop_.status();
    wake_fd_ = wake_fd;
    loop_.Watch(wake_fd, &waker_, true, false);
    loop_.Watch(listener_.fd(), &acceptor_, true, false);
    loop_.Run();
    if (!shutting_down_) loop_.Unwatch(wake_fd);
    if (!loop_.status().ok()) return loop_.status();
    return status_;
  }

 private:
  struct Acceptor final : FileHandler {
    explicit Acceptor(Loop& loop) : loop(loop) {}
    void OnReadable() override { loop.Accept(); }
    void OnWritable() override {}
    Loop& loop;
  };
  struct Waker final : FileHandler {
    explicit Waker(Loop& loop) : loop(loop) {}
    void OnReadable() override {
      uint64_t count;
      if (read(loop.wake_fd_, &count, sizeof count) < 0) {
      }
      loop.BeginShutdown();
    }
    void OnWritable() override {}
    Loop& loop;
  };

  void Accept() {
    // A readiness fetched in the same wait as the stop still arrives after
    // the listener was unwatched; once stopping, nothing more is accepted.
    if (shutting_down_) return;
    for (int i = 0; i < kAcceptBatch; ++i) {
      int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        AcceptErrorKind kind = ClassifyAcceptError(errno);
        if (kind == AcceptErrorKind::kNoneLeft) return;
        if (kind == AcceptErrorKind::kRetryNow) continue;
        if (kind == AcceptErrorKind::kPause) {
          PauseAccepting();
          return;
        }
        status_ =
            base::Status(base::StatusCode::kUnavailable, "accept tcp " + listener_.address() + ": " + strerror(errno));
        loop_.Stop();
        return;
      }
      retry_delay_ms_ = 0;
      TuneAcceptedSocket(fd, server_.options_.tcp_user_timeout_ms);
      auto* connection = new Connection(fd, loop_, server_.options_, server_.methods_, server_.request_memory_,
                                        server_.reply_memory_, server_.open_streams_, [this](Connection* c) {
                                          connections_.erase(c);
                                          delete c;
                                          StopIfIdle();
                                        });
      connections_.insert(connection);
      connection->Start();
    }
  }

  // Graceful stop: no new connections, GOAWAY on every open one, and the
  // loop ends once they are done or the grace period is over.
  void BeginShutdown() {
    if (shutting_down_) return;
    shutting_down_ = true;
    loop_.Unwatch(listener_.fd());
    loop_.Unwatch(wake_fd_);
    loop_.AddTimer(server_.options_.shutdown_grace_ms, [this] { loop_.Stop(); });
    for (Connection* c : std::vector<Connection*>(connections_.begin(), connections_.end())) c->Shutdown();
    StopIfIdle();
  }

  void StopIfIdle() {
    if (shutting_down_ && connections_.empty()) loop_.Stop();
  }

  void PauseAccepting() {
    const ServerOptions& options = server_.options_;
    retry_delay_ms_ = retry_delay_ms_ == 0 ? options.accept_retry_initial_ms
                                           : std::min(retry_delay_ms_ * 2, options.accept_retry_max_ms);
    loop_.Unwatch(listener_.fd());
    loop_.AddTimer(retry_delay_ms_, [this] {
      if (!shutting_down_) loop_.Watch(listener_.fd(), &acceptor_, true, false);
    });
  }

  Server& server_;
  Listener& listener_;
  EventLoop loop_;
  Acceptor acceptor_;
  Waker waker_;
  int wake_fd_ = -1;
  int64_t retry_delay_ms_ = 0;
  bool shutting_down_ = false;
  base::Status status_;
  std::unordered_set<Connection*> connections_;
};

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      request_memory_(options_.max_buffered_request_bytes),
      reply_memory_(options_.max_server_queued_reply_bytes),
      open_streams_(options_.max_open_streams_per_server) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Server::~Server() {
  loop_.reset();
  if (wake_fd_ >= 0) close(wake_fd_);
}

base::Status Server::RegisterService(const ServiceDesc& desc, void* service) {
  return methods_.Register(desc, service);
}

base::Status Server::Serve(Listener& listener) {
  if (listener.fd() < 0) return base::Status(base::StatusCode::kFailedPrecondition, "serve: the listener is closed");
  if (wake_fd_ < 0) return base::Status(base::StatusCode::kInternal, "serve: no wake-up descriptor");
  loop_ = std::make_unique<Loop>(*this, listener);
  base::Status status = loop_->Run(wake_fd_);
  loop_.reset();
  return status;
}

void Server::Stop() {
  uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) {
  }
}

void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace rpc
