// hwinfod: serves the host's identity on 127.0.0.1:50051 until killed.
// Takes no arguments and reads no configuration. Exits with status 0, after
// one console line, when it cannot listen or when serving ends.
#include <signal.h>

#include "rpc/listener.h"
#include "rpc/server.h"
#include "schema/hardware_information_service.h"
#include "schema/registration.h"
#include "server/hardware/console.h"
#include "server/server.h"

namespace {

constexpr char kNetwork[] = "tcp";
constexpr char kAddress[] = "127.0.0.1:50051";

}  // namespace

int main() {
  // Every schema file is registered before anything else; a conflict stops
  // the program here with its message.
  schema::InitializeSchemaLibraryOrDie();

  signal(SIGPIPE, SIG_IGN);
  rpc::RaiseOpenFileLimit();

  rpc::ListenResult listening = rpc::Listen(kNetwork, kAddress);
  if (!listening.status.ok()) {
    hardware::WriteConsoleLine("failed to listen:", listening.status.message());
    return 0;
  }

  rpc::Server grpc_server;
  server handler;
  hardware_information::RegisterHardwareInformationServer(grpc_server, &handler);
  rpc::Status served = grpc_server.Serve(listening.listener);
  if (!served.ok()) hardware::WriteConsoleLine("failed to serve:", served.message());
  return 0;
}
