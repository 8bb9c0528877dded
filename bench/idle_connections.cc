// idle_connections: opens many HTTP/2 connections to 127.0.0.1:50051 and
// holds them open without a single stream, to measure what an idle
// connection costs a server.
//
//   idle_connections <count>
//
// Each connection sends the client preface and an empty SETTINGS frame and
// then only answers the server: SETTINGS with an acknowledgement, PING with
// its echo. At most 128 connections are being set up at once, and a connect
// that fails is retried up to 5 times. When every connection has received
// the server's SETTINGS it prints "ready <count>"; it then holds them until
// SIGTERM or SIGINT and prints "held <n> closed_by_server <m>" on the way
// out. Exits 1 if the connections are not all ready within 60 seconds.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 50051;
constexpr int kMaxSettingUp = 128;
constexpr int kMaxAttempts = 5;
constexpr int kReadySeconds = 60;
constexpr uint64_t kSignalTag = UINT64_MAX;

constexpr char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr uint8_t kFrameSettings = 0x4;
constexpr uint8_t kFramePing = 0x6;
constexpr uint8_t kFlagAck = 0x1;
constexpr size_t kFrameHeaderBytes = 9;

struct Connection {
  enum class State { kIdle, kConnecting, kSettingUp, kReady, kClosed };
  int fd = -1;
  int attempts = 0;
  State state = State::kIdle;
  std::string input;  // bytes of a frame not yet whole
};

std::string FrameHeader(uint32_t length, uint8_t type, uint8_t flags) {
  std::string header(kFrameHeaderBytes, '\0');
  header[0] = static_cast<char>(length >> 16);
  header[1] = static_cast<char>(length >> 8);
  header[2] = static_cast<char>(length);
  header[3] = static_cast<char>(type);
  header[4] = static_cast<char>(flags);
  return header;  // stream 0
}

// The answers are a few bytes on a socket whose buffer is empty, so a short
// write does not happen in practice; if it did, the server would see a
// broken connection and the count of closed connections would show it.
void Send(int fd, const std::string& bytes) {
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

class Holder {
 public:
  explicit Holder(int count) : connections_(static_cast<size_t>(count)) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kSignalTag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, signal_fd_, &event);
    for (int i = 0; i < count; ++i) waiting_.push_back(i);
  }

  int Run() {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool announced = false;
    std::vector<epoll_event> events(1024);
    for (;;) {
      while (setting_up_ < kMaxSettingUp && !waiting_.empty()) {
        int index = waiting_.front();
        waiting_.pop_front();
        Start(index);
      }
      if (!announced && ready_ == static_cast<int>(connections_.size())) {
        std::printf("ready %d\n", ready_);
        std::fflush(stdout);
        announced = true;
      }
      if (!announced && SecondsSince(start) > kReadySeconds) {
        std::fprintf(stderr, "idle_connections: only %d of %zu ready after %d s (%d gave up)\n", ready_,
                     connections_.size(), kReadySeconds, failed_);
        return 1;
      }
      int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 1000);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kSignalTag) {
          std::printf("held %d closed_by_server %d\n", ready_, closed_by_server_);
          std::fflush(stdout);
          return 0;
        }
        OnEvent(static_cast<int>(events[i].data.u64), events[i].events);
      }
    }
  }

 private:
  static double SecondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
  }

  void Start(int index) {
    Connection& c = connections_[static_cast<size_t>(index)];
    ++c.attempts;
    ++setting_up_;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c.fd < 0 ||
        (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
      Fail(index);
      return;
    }
    c.state = Connection::State::kConnecting;
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(index);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
  }

  // A connection that could not be set up: retried, or given up.
  void Fail(int index) {
    Connection& c = connections_[static_cast<size_t>(index)];
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.input.clear();
    --setting_up_;
    if (c.attempts < kMaxAttempts) {
      c.state = Connection::State::kIdle;
      waiting_.push_back(index);
    } else {
      c.state = Connection::State::kClosed;
      ++failed_;
    }
  }

  void OnEvent(int index, uint32_t events) {
    Connection& c = connections_[static_cast<size_t>(index)];
    if (c.state == Connection::State::kConnecting) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Fail(index);
        return;
      }
      Send(c.fd, std::string(kPreface, sizeof kPreface - 1) + FrameHeader(0, kFrameSettings, 0));
      c.state = Connection::State::kSettingUp;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = static_cast<uint64_t>(index);
      epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
      return;
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(c.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        OnClosed(index);
        return;
      }
      c.input.append(buffer, static_cast<size_t>(n));
    }
    HandleFrames(index);
  }

  void OnClosed(int index) {
    Connection& c = connections_[static_cast<size_t>(index)];
    if (c.state != Connection::State::kReady) {
      Fail(index);
      return;
    }
    close(c.fd);
    c.fd = -1;
    c.state = Connection::State::kClosed;
    --ready_;
    ++closed_by_server_;
  }

  void HandleFrames(int index) {
    Connection& c = connections_[static_cast<size_t>(index)];
    size_t at = 0;
    while (c.input.size() - at >= kFrameHeaderBytes) {
      auto byte = [&](size_t i) { return static_cast<uint8_t>(c.input[at + i]); };
      uint32_t length = (uint32_t{byte(0)} << 16) | (uint32_t{byte(1)} << 8) | byte(2);
      if (c.input.size() - at < kFrameHeaderBytes + length) break;
      uint8_t type = byte(3);
      uint8_t flags = byte(4);
      if (type == kFrameSettings && !(flags & kFlagAck)) {
        Send(c.fd, FrameHeader(0, kFrameSettings, kFlagAck));
        if (c.state == Connection::State::kSettingUp) {
          c.state = Connection::State::kReady;
          --setting_up_;
          ++ready_;
        }
      } else if (type == kFramePing && !(flags & kFlagAck)) {
        Send(c.fd, FrameHeader(length, kFramePing, kFlagAck) + c.input.substr(at + kFrameHeaderBytes, length));
      }
      at += kFrameHeaderBytes + length;
    }
    c.input.erase(0, at);
    c.input.shrink_to_fit();
  }

  std::vector<Connection> connections_;
  std::deque<int> waiting_;
  int epoll_ = -1;
  int signal_fd_ = -1;
  int setting_up_ = 0;
  int ready_ = 0;
  int failed_ = 0;
  int closed_by_server_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int count = argc == 2 ? std::atoi(argv[1]) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: %s <count>\n", argv[0]);
    return 2;
  }
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < static_cast<rlim_t>(count) + 16) {
    std::fprintf(stderr, "idle_connections: open-file limit %llu is below %d connections\n",
                 static_cast<unsigned long long>(limit.rlim_cur), count);
    return 1;
  }
  return Holder(count).Run();
}
