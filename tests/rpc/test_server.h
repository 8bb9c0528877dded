// A runtime server on an ephemeral loopback port, serving a small echo
// service on a thread of its own, for every in-process test of the runtime
// (its wire, its client, hostile clients). The echo service knows nothing
// of protobuf, like the runtime:
//   /echo.Echo/Say     replies with the request bytes;
//   /echo.Echo/Fail    answers INVALID_ARGUMENT "bad \xC3\xBC 100%";
//   /echo.Echo/Refuse  answers FAILED_PRECONDITION with the request bytes as
//                      the status message;
//   /echo.Echo/Big     replies with as many bytes as the request's decimal.
// A server that cannot start stops the test program with the reason.
#ifndef HWINFO_TESTS_RPC_TEST_SERVER_H_
#define HWINFO_TESTS_RPC_TEST_SERVER_H_

#include <atomic>
#include <string>
#include <thread>

#include "rpc/listener.h"
#include "rpc/server.h"

class TestServer {
 public:
  explicit TestServer(rpc::ServerOptions options = {});
  ~TestServer();  // stops the server and waits for Serve to return

  int port() const { return port_; }
  // "127.0.0.1:port".
  const std::string& address() const { return listener_.address(); }
  rpc::Server& server() { return server_; }
  // Calls that reached a handler.
  int calls() const { return calls_.load(); }
  // What Serve returned, once it has returned (after Stop).
  base::Status StopAndWait();

 private:
  static base::Status Say(void* self, rpc::CallContext&, std::string_view request, std::string* reply,
                          const rpc::UnaryInterceptor*);
  static base::Status Fail(void* self, rpc::CallContext&, std::string_view, std::string*, const rpc::UnaryInterceptor*);
  static base::Status Refuse(void* self, rpc::CallContext&, std::string_view request, std::string*,
                             const rpc::UnaryInterceptor*);
  static base::Status Big(void* self, rpc::CallContext&, std::string_view request, std::string* reply,
                          const rpc::UnaryInterceptor*);

  rpc::Server server_;
  rpc::Listener listener_;
  int port_ = 0;
  std::atomic<int> calls_{0};
  std::thread thread_;
  base::Status served_;
  bool stopped_ = false;
};

#endif  // HWINFO_TESTS_RPC_TEST_SERVER_H_
