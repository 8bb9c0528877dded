// Connection: one accepted connection, its two layers put together: the
// HTTP/2 transport (http2_transport.h) below and the unary-call layer
// (unary_call_layer.h) above, joined by call_interface.h.
//
// Handed what it needs from the server (options, the method table, the
// request-memory and queued-reply budgets, the count of open streams), all of which must outlive it. Lives on the loop
// thread only.
#ifndef HWINFO_RPC_CONNECTION_H_
#define HWINFO_RPC_CONNECTION_H_

#include <functional>

#include "rpc/event_loop.h"
#include "rpc/http2_transport.h"
#include "rpc/method_table.h"
#include "rpc/open_streams.h"
#include "rpc/request_memory.h"
#include "rpc/server_options.h"
#include "rpc/unary_call_layer.h"

namespace rpc {

class Connection {
 public:
  // Takes ownership of the connected, non-blocking socket `fd`. `on_closed`
  // runs (after the loop's current events) once the connection is closed;
  // it owns deletion.
  Connection(int fd, EventLoop& loop, const ServerOptions& options, const MethodTable& methods,
             RequestMemory& request_memory, MemoryBudget& reply_memory, OpenStreams& open_streams,
             std::function<void(Connection*)> on_closed)
      : calls_(transport_, options, methods, request_memory, reply_memory),
        transport_(fd, loop, options, open_streams, calls_,
                   [this, on_closed = std::move(on_closed)] { on_closed(this); }) {}

  // Sends the server's settings and starts reading. False if the session
  // could not be set up (the connection is then closed).
  bool Start() { return transport_.Start(); }

  // Stops taking new calls: GOAWAY, then close once calls in progress are
  // answered and the output is written.
  void Shutdown() { transport_.Shutdown(); }

  // The socket's side: what the loop (or a test driving it) calls when the
  // socket is readable or writable.
  FileHandler& socket_handler() { return transport_; }
  bool closed() const { return transport_.closed(); }

 private:
  // Destroyed in reverse: the transport (and its session) before the call
  // layer that frees the streams the session dropped.
  UnaryCallLayer calls_;
  Http2Transport transport_;
};

}  // namespace rpc

#endif  // HWINFO_RPC_CONNECTION_H_
