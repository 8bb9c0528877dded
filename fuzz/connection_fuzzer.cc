// One server connection driven entirely from the fuzzer's bytes: what a
// client would send after connecting (preface, settings, headers, data,
// pings, resets, window updates, garbage) goes through the real nghttp2
// session, the gRPC layer, the HardwareInformation binding and the item
// dispatch with its probes. The connection has no socket (its output is
// discarded) and its loop never runs, so no timer fires.
//
// The last input byte picks the sizes of the pieces the bytes arrive in
// (all at once, or 1, 7, 64 or 1000 bytes at a time), so that frames split
// anywhere are exercised; the rest is the byte stream.
#include <cstddef>
#include <cstdint>

#include "binding/hardware_information_service.h"
#include "fuzz/standard_output.h"
#include "rpc/connection.h"
#include "rpc/event_loop.h"
#include "rpc/server.h"
#include "schema/registration.h"
#include "server/server.h"

namespace {

struct Service {
  Service() {
    fuzz::DiscardStandardOutput();
    schema::InitializeSchemaLibraryOrDie();
    if (!hardware_information::RegisterHardwareInformationServer(runtime, &handler).ok()) __builtin_trap();
  }
  rpc::Server runtime;  // default options: the limits that clients meet
  server handler;
};

constexpr size_t kPieceSizes[] = {SIZE_MAX, 1, 7, 64, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service* service = new Service;
  if (size == 0) return 0;
  const size_t piece = kPieceSizes[data[size - 1] % std::size(kPieceSizes)];
  --size;

  rpc::EventLoop loop;
  auto* connection = new rpc::Connection(-1, loop, service->runtime, [](rpc::Connection*) {});
  if (connection->Start()) {
    for (size_t offset = 0; offset < size;) {
      size_t n = std::min(piece, size - offset);
      connection->Receive(data + offset, n);
      offset += n;
    }
  }
  // The connection may have closed itself; its deferred clean-up never runs
  // here, so it is deleted directly, before its loop.
  delete connection;
  // Every request byte the connection counted is given back with it.
  if (service->runtime.request_memory().held() != 0) __builtin_trap();
  return 0;
}
