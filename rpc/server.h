// Server: a gRPC server over plaintext HTTP/2 (prior knowledge) that serves
// the unary methods of registered services on one epoll loop.
//
// Register services, then Serve a Listener; Serve blocks until accepting
// fails for good (and returns that error) or until Stop. Every connection
// and call runs on the loop thread, so handlers must not block for long.
// Methods are found by their exact, case-sensitive path. Not thread-safe,
// except Stop, which any thread or signal handler may call.
#ifndef HWINFO_RPC_SERVER_H_
#define HWINFO_RPC_SERVER_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/status.h"
#include "rpc/listener.h"
#include "rpc/server_options.h"
#include "rpc/service.h"

namespace rpc {

// A registered method: what a call path leads to.
struct RegisteredMethod {
  MethodHandler handler;
  void* service;
  std::string full_method;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers `service` (the handler object that the description's methods
  // expect) under the description. Fails if the name is registered already.
  base::Status RegisterService(const ServiceDesc& desc, void* service);

  // Serves on `listener` until accepting fails for good or Stop is called.
  base::Status Serve(Listener& listener);

  // Stops gracefully: no new connections, GOAWAY on the open ones, calls in
  // progress answered; Serve returns ok once they are closed or after the
  // grace period. Safe from any thread and from a signal handler.
  void Stop();

  // The method registered under "/package.Service/Method", or null.
  const RegisteredMethod* FindMethod(std::string_view path) const;
  // Whether any service of that name is registered.
  bool HasService(std::string_view name) const;

  const ServerOptions& options() const { return options_; }

  // The request bytes that unfinished calls on all connections hold,
  // against ServerOptions::max_buffered_request_bytes. Loop thread only.
  class RequestMemory {
   public:
    explicit RequestMemory(size_t limit) : limit_(limit) {}
    // Takes `bytes` if they fit under the limit.
    bool Take(size_t bytes) {
      if (bytes > limit_ - held_) return false;
      held_ += bytes;
      return true;
    }
    void Give(size_t bytes) { held_ -= bytes; }
    size_t held() const { return held_; }

   private:
    size_t limit_;
    size_t held_ = 0;
  };
  RequestMemory& request_memory() const { return request_memory_; }

 private:
  class Loop;

  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  ServerOptions options_;
  mutable RequestMemory request_memory_;
  std::unordered_map<std::string, RegisteredMethod, StringHash, std::equal_to<>> methods_;
  std::unordered_map<std::string, int, StringHash, std::equal_to<>> services_;
  std::unique_ptr<Loop> loop_;
  int wake_fd_ = -1;
};

// Raises the soft limit of open files to the hard limit, so that thousands
// of clients can connect at once.
void RaiseOpenFileLimit();

}  // namespace rpc

#endif  // HWINFO_RPC_SERVER_H_
