// A blocking unary gRPC call over plaintext HTTP/2 (prior knowledge): one
// connection, one call, one time-out for the whole of it.
//
// The client knows nothing of any service: it sends the request bytes to a
// method path and hands back the reply bytes or the status the server sent,
// with grpc-message percent-decoded. It tells a call that no server
// answered (the outer status) from a status that a server sent (the inner
// one), since callers report the two differently.
// Stateless; calls on different threads are independent.
#ifndef HWINFO_RPC_CLIENT_H_
#define HWINFO_RPC_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/status_or.h"
#include "rpc/grpc_wire.h"

namespace rpc {

struct ClientOptions {
  // Connecting, sending and receiving the reply together; also sent to the
  // server as grpc-timeout.
  int64_t timeout_ms = 10'000;

  // A larger reply message ends the call with RESOURCE_EXHAUSTED.
  size_t max_receive_message_bytes = kDefaultMaxReceiveMessageBytes;

  // While more than this waits to be sent, the client stops taking frames
  // from its session and stops reading, so that a server flooding frames
  // that ask for answers (PING, SETTINGS) while not reading cannot grow it.
  size_t max_pending_output_bytes = 256 * 1024;
};

// What a server answered to a call: the reply message, or the status it
// sent (or one that stands for a reply that broke the gRPC protocol).
using UnaryAnswer = base::StatusOr<std::string>;

// Calls `path` ("/package.Service/Method") on the server at `address`
// ("host:port"; a numeric IPv6 host in brackets) with the encoded request
// message `request`, and waits for the whole reply. An error status here
// means that the call got no answer (nothing listens, the connection broke
// or does not carry HTTP/2, the server refused the call unrun, the time ran
// out): UNAVAILABLE or DEADLINE_EXCEEDED with the reason in the system's
// words, such as "Connection refused".
base::StatusOr<UnaryAnswer> CallUnary(std::string_view address, std::string_view path, std::string_view request,
                                      const ClientOptions& options = {});

}  // namespace rpc

#endif  // HWINFO_RPC_CLIENT_H_
