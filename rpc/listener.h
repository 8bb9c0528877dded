// Listener: a bound, listening, non-blocking TCP socket.
//
// Listen switches address reuse (SO_REUSEADDR) on and port sharing
// (SO_REUSEPORT) off, so a second process cannot listen on a port in use,
// and reports a failure with the operating system's text. Owns its socket.
// Not thread-safe.
#ifndef HWINFO_RPC_LISTENER_H_
#define HWINFO_RPC_LISTENER_H_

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
  int fd_ = -1;
  std::string address_;
};

// Listens on TCP `address` ("host:port", IPv4 dotted quad). The status
// message reads like "listen tcp 127.0.0.1:50051: bind: Address already in
// use".
base::StatusOr<Listener> Listen(std::string_view address);

}  // namespace rpc

#endif  // HWINFO_RPC_LISTENER_H_
