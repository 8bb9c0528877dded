// hwinfod: serves the host's identity on 127.0.0.1:50051 until killed.
// Takes no arguments and reads no configuration. Exits with status 0, after
// one console line, when it cannot listen or when serving ends; SIGTERM and
// SIGINT stop it gracefully.
#include <google/protobuf/stubs/logging.h>
#include <signal.h>

#include <cstdio>

#include "binding/hardware_information_service.h"
#include "rpc/listener.h"
#include "rpc/server.h"
#include "schema/registration.h"
#include "server/console.h"
#include "server/server.h"

namespace {

constexpr char kAddress[] = "127.0.0.1:50051";

rpc::Server* serving = nullptr;

// SIGTERM and SIGINT stop the service gracefully (Server::Stop only writes
// to an eventfd, which is safe in a signal handler).
void StopServing(int) {
  if (serving) serving->Stop();
}

// A request that does not decode is answered with INTERNAL; protobuf would
// also log it on standard error, where a client could flood it. Only what
// ends the process is kept.
void KeepFatalLogsOnly(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
  if (level == google::protobuf::LOGLEVEL_FATAL)
    fprintf(stderr, "[libprotobuf FATAL %s:%d] %s\n", file, line, message.c_str());
}

}  // namespace

int main() {
  // Every schema file is registered before anything else; a conflict stops
  // the program here with its message.
  schema::InitializeSchemaLibraryOrDie();

  google::protobuf::SetLogHandler(KeepFatalLogsOnly);
  signal(SIGPIPE, SIG_IGN);
  rpc::RaiseOpenFileLimit();

  base::StatusOr<rpc::Listener> listening = rpc::Listen(kAddress);
  if (!listening.ok()) {
    console::WriteLine("failed to listen:", listening.status().message());
    console::Flush();
    return 0;
  }

  rpc::Server grpc_server;
  server handler;
  base::Status registered = hardware_information::RegisterHardwareInformationServer(grpc_server, &handler);
  if (!registered.ok()) {
    console::WriteLine("failed to serve:", registered.message());
    console::Flush();
    return 0;
  }
  serving = &grpc_server;
  struct sigaction stop = {};
  stop.sa_handler = StopServing;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  base::Status served = grpc_server.Serve(*listening);
  if (!served.ok()) console::WriteLine("failed to serve:", served.message());
  console::Flush();
  return 0;
}
