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

#include "base/status.h"
#include "rpc/listener.h"
#include "rpc/method_table.h"
#include "rpc/open_streams.h"
#include "rpc/request_memory.h"
#include "rpc/server_options.h"
#include "rpc/service.h"

namespace rpc {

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

 private:
  class Loop;

  ServerOptions options_;
  MethodTable methods_;
  RequestMemory request_memory_;  // shared by the connections
  MemoryBudget reply_memory_;     // queued replies, shared by the connections
  OpenStreams open_streams_;      // shared by the connections
  std::unique_ptr<Loop> loop_;
  int wake_fd_ = -1;
};

// What the accept loop does after accept4 fails with `error`: stop taking
// connections until the listener is ready again (kNoneLeft), take the next
// one at once because the error was the pending connection's own (kRetryNow),
// pause and retry later because a resource ran out (kPause), or end Serve
// with the error (kFatal).
enum class AcceptErrorKind { kNoneLeft, kRetryNow, kPause, kFatal };
AcceptErrorKind ClassifyAcceptError(int error);

// Raises the soft limit of open files to the hard limit, so that thousands
// of clients can connect at once.
void RaiseOpenFileLimit();

}  // namespace rpc

#endif  // HWINFO_RPC_SERVER_H_
