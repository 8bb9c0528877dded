// Listener: a bound, listening, non-blocking TCP socket.
//
// Listen switches address reuse (SO_REUSEADDR) on and port sharing
// (SO_REUSEPORT) off, so a second process cannot listen on a port in use,
// and reports a failure with the operating system's text. Owns its socket.
// Not thread-safe.
#ifndef HWINFO_RPC_LISTENER_H_
#define HWINFO_RPC_LISTENER_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/status_or.h"

namespace rpc {

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;

  int fd() const { return fd_; }
  // "127.0.0.1:50051", with the port the kernel chose when asked for port 0.
  const std::string& address() const { return address_; }
  void Close();

 private:
  friend base::StatusOr<Listener> Listen(std::string_view address);

  // The listening socket that systemd passed (socket activation): LISTEN_PID
  // names this process and LISTEN_FDS counts the sockets from descriptor 3.
  // Nothing (nullopt) when no socket was passed to this process; an error
  // unless exactly one was passed and descriptor 3 is a listening IPv4 TCP
  // socket. Unsets LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES either way, so
  // that no child inherits them; makes the socket non-blocking and
  // close-on-exec. Call it before any thread starts (it changes the
  // environment).
  std::optional<base::StatusOr<Listener>> TakeActivatedListener();
  friend std::optional<base::StatusOr<Listener>> TakeActivatedListener();
  // Adopts the listening socket `fd`, its address read from the socket.
  static Listener Adopt(int fd);
  int fd_ = -1;
  std::string address_;
};

// Listens on TCP `address` ("host:port", IPv4 dotted quad). The status
// message reads like "listen tcp 127.0.0.1:50051: bind: Address already in
// use".
base::StatusOr<Listener> Listen(std::string_view address);

// The listening socket that systemd passed (socket activation): LISTEN_PID
// names this process and LISTEN_FDS counts the sockets from descriptor 3.
// Nothing (nullopt) when no socket was passed to this process; an error
// unless exactly one was passed and descriptor 3 is a listening IPv4 TCP
// socket. Unsets LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES either way, so
// that no child inherits them; makes the socket non-blocking and
// close-on-exec. Call it before any thread starts (it changes the
// environment).
std::optional<base::StatusOr<Listener>> TakeActivatedListener();

}  // namespace rpc

#endif  // HWINFO_RPC_LISTENER_H_
