// hwinfod: serves the host's identity on 127.0.0.1:50051 until killed.
// Takes no arguments and reads no configuration; serves the listening socket
// that systemd passes (socket activation) when there is one. Exits with status 0, after
// one console line, when it cannot listen or when serving ends; SIGTERM and
// SIGINT stop it gracefully.
#include <fcntl.h>
#include <google/protobuf/stubs/logging.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "binding/hardware_information_service.h"
#include "rpc/listener.h"
#include "rpc/server.h"
#include "schema/registration.h"
#include "server/console.h"
#include "server/server.h"

namespace {

constexpr char kAddress[] = "127.0.0.1:50051";

// The server the stop signals reach; cleared before that server is
// destroyed. Atomic, since the handler may run on any thread.
std::atomic<rpc::Server*> serving = nullptr;

// SIGTERM and SIGINT stop the service gracefully (Server::Stop only writes
// to an eventfd, which is safe in a signal handler).
void StopServing(int) {
  if (rpc::Server* server = serving.load()) server->Stop();
}

// A request that does not decode is answered with INTERNAL; protobuf would
// also log it on standard error, where a client could flood it. Only what
// ends the process is kept.
void KeepFatalLogsOnly(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
  if (level == google::protobuf::LOGLEVEL_FATAL)
    fprintf(stderr, "[libprotobuf FATAL %s:%d] %s\n", file, line, message.c_str());
}

// Descriptors 0 to 2 are never the program's own: when one is closed at
// start, the next socket or eventfd would take its number and the console
// (or a library writing to standard error) would write into it. /dev/null
// fills each closed one before anything else opens a descriptor.
void FillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number, which is `fd` itself.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace

int main() {
  FillClosedStandardDescriptors();
  // Every schema file is registered before anything else; a conflict stops
  // the program here with its message.
  schema::InitializeSchemaLibraryOrDie();

  google::protobuf::SetLogHandler(KeepFatalLogsOnly);
  signal(SIGPIPE, SIG_IGN);
  rpc::RaiseOpenFileLimit();

  // systemd holds the port from boot (hwinfod.socket) and passes it; run by
  // hand, the program listens itself.
  std::optional<base::StatusOr<rpc::Listener>> activated = rpc::TakeActivatedListener();
  base::StatusOr<rpc::Listener> listening = activated ? std::move(*activated) : rpc::Listen(kAddress);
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
  serving = nullptr;
  if (!served.ok()) console::WriteLine("failed to serve:", served.message());
  console::Flush();
  return 0;
}
