/*
 * Creates and owns listening TCP sockets: Listen parses "host:port" and binds a fresh non-blocking
 * socket, while TakeActivatedListener takes the single socket systemd passed on descriptor 3. Both
 * paths end in Adopt, which stores the descriptor and the address read back from the kernel. The
 * move operations hand the descriptor over and leave the source at -1, so only one Listener ever
 * closes it. Failures come back as kUnavailable, with the address or the socket's source at the
 * front of the message.
 */
#include "rpc/listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

namespace rpc {

Listener::~Listener() {
  Close();
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), address_(std::move(other.address_)) {
  other.fd_ = -1;
}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    // The descriptor held now is closed before the other's is taken, so it is not leaked; the self
    // check keeps a self-move from closing the socket it keeps.
    Close();
    fd_ = other.fd_;
    address_ = std::move(other.address_);
    other.fd_ = -1;
  }
  return *this;
}

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

base::StatusOr<Listener> Listen(std::string_view address) {
  std::string prefix = "listen tcp " + std::string(address) + ": ";
  auto fail = [&](std::string what) { return base::Status(base::StatusCode::kUnavailable, prefix + what); };
  auto fail_errno = [&](const char* call) { return fail(std::string(call) + ": " + strerror(errno)); };

  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string host(address.substr(0, colon));
  std::string_view port_text = address.substr(colon + 1);
  unsigned port = 0;
  // The end check rejects trailing text such as "80x", the range check rejects "70000", and an
  // empty port fails inside from_chars.
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return fail("invalid port \"" + std::string(port_text) + "\"");
  }
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  if (host.empty()) {
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, host.c_str(), &sin.sin_addr) != 1) {
    return fail("invalid IPv4 address \"" + host + "\"");
  }

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_errno("socket");
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    // close may change errno, so errno is saved and restored for the strerror text that fail_errno
    // adds.
    int saved = errno;
    close(fd);
    errno = saved;
    return fail_errno("setsockopt");
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return fail_errno("bind");
  }
  if (listen(fd, SOMAXCONN) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return fail_errno("listen");
  }
  // The address is read back from the socket, so a request for port 0 reports the port the kernel
  // chose.
  return Listener::Adopt(fd);
}

Listener Listener::Adopt(int fd) {
  sockaddr_in sin{};
  socklen_t length = sizeof sin;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
  Listener listener;
  listener.fd_ = fd;
  listener.address_ = std::string(text) + ":" + std::to_string(ntohs(sin.sin_port));
  return listener;
}

namespace {

// The first descriptor systemd passes.
constexpr int kFirstActivatedFd = 3;

// Rejects null, empty and partly numeric text; "12 " fails the end check.
bool ParseNumber(const char* text, unsigned long* number) {
  if (!text || !*text) return false;
  std::string_view view(text);
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *number);
  return ec == std::errc() && end == view.data() + view.size();
}

// The -1 returned on failure matches none of the values the callers compare against, so a
// descriptor 3 that is closed or not a socket fails those checks.
int SocketOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
  return value;
}

}  // namespace

std::optional<base::StatusOr<Listener>> TakeActivatedListener() {
  const char* pid_text = getenv("LISTEN_PID");
  const char* count_text = getenv("LISTEN_FDS");
  unsigned long pid = 0;
  unsigned long count = 0;
  bool for_us = ParseNumber(pid_text, &pid) && pid == static_cast<unsigned long>(getpid());
  bool counted = ParseNumber(count_text, &count);
  // The variables are unset before any return, whether or not they were meant for this process.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (!for_us) return std::nullopt;
  auto fail = [](std::string what) {
    return base::Status(base::StatusCode::kUnavailable, "listen tcp (socket from systemd): " + what);
  };
  if (!counted || count != 1) {
    return fail("expected exactly one socket, LISTEN_FDS is \"" + std::string(count_text ? count_text : "") + "\"");
  }
  const int fd = kFirstActivatedFd;
  if (SocketOption(fd, SO_TYPE) != SOCK_STREAM || SocketOption(fd, SO_DOMAIN) != AF_INET ||
      SocketOption(fd, SO_PROTOCOL) != IPPROTO_TCP) {
    return fail("descriptor 3 is not an IPv4 TCP socket");
  }
  if (SocketOption(fd, SO_ACCEPTCONN) != 1) return fail("descriptor 3 is not listening");
  int flags = fcntl(fd, F_GETFL);
  // O_NONBLOCK is added to the existing status flags, while FD_CLOEXEC is a descriptor flag and is
  // set with F_SETFD.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return fail(std::string("fcntl: ") + strerror(errno));
  }
  return Listener::Adopt(fd);
}

}  // namespace rpc
