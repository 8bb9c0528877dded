// One server connection driven entirely from the fuzzer's bytes: what a
// client would send after connecting (preface, settings, headers, data,
// pings, resets, window updates, garbage) goes through a real socket (one
// end of a socket pair), the HTTP/2 transport with its nghttp2 session, the
// unary-call layer, the HardwareInformation binding and the item dispatch
// with its probes. The server's output is read from the other end and
// dropped. The loop never runs, so no timer fires: the fuzzer calls the
// connection's socket handler itself.
//
// The last input byte picks the sizes of the pieces the bytes arrive in
// (all at once, or 1, 7, 64 or 1000 bytes at a time), so that frames split
// anywhere are exercised; the rest is the byte stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "binding/hardware_information_service.h"
#include "fuzz/check.h"
#include "fuzz/standard_output.h"
#include "rpc/connection.h"
#include "rpc/event_loop.h"
#include "rpc/method_table.h"
#include "rpc/open_streams.h"
#include "rpc/request_memory.h"
#include "rpc/server_options.h"
#include "schema/registration.h"
#include "server/server.h"

namespace {

struct Service {
  Service() {
    fuzz::DiscardStandardOutput();
    schema::InitializeSchemaLibraryOrDie();
    CHECK(methods.Register(hardware_information::kHardwareInformationServiceDesc, &handler).ok());
  }
  rpc::ServerOptions options;  // the defaults: the limits that clients meet
  rpc::MethodTable methods;
  rpc::RequestMemory request_memory{options.max_buffered_request_bytes};
  rpc::MemoryBudget reply_memory{options.max_server_queued_reply_bytes};
  rpc::OpenStreams open_streams{options.max_open_streams_per_server};
  server handler;
};

constexpr size_t kPieceSizes[] = {SIZE_MAX, 1, 7, 64, 1000};

// Reads and drops what the server wrote; true if there was anything.
bool DropOutput(int fd) {
  static char sink[1 << 16];
  bool any = false;
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) any = true;
  return any;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service* service = new Service;
  if (size == 0) return 0;
  const size_t piece = kPieceSizes[data[size - 1] % std::size(kPieceSizes)];
  --size;

  int sockets[2];
  CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets) == 0);
  const int client = sockets[0];
  {
    rpc::EventLoop loop;
    auto* connection =
        new rpc::Connection(sockets[1], loop, service->options, service->methods, service->request_memory,
                            service->reply_memory, service->open_streams, [](rpc::Connection*) {});
    connection->Start();
    for (size_t offset = 0; offset < size && !connection->closed();) {
      size_t n = std::min(piece, size - offset);
      // The input is at most a few KiB: one send fits the socket buffer.
      CHECK(send(client, data + offset, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n));
      offset += n;
      connection->socket_handler().OnReadable();
      // As a reading client: take the output and let the server write more.
      while (DropOutput(client) && !connection->closed()) connection->socket_handler().OnWritable();
    }
    // The connection may have closed itself; its deferred clean-up never
    // runs here, so it is deleted directly, before its loop.
    delete connection;
  }
  close(client);
  // Every request byte the connection counted is given back with it.
  CHECK(service->request_memory.held() == 0);
  CHECK(service->reply_memory.held() == 0);
  CHECK(service->open_streams.held() == 0);
  return 0;
}
