/*
 * Runs an rpc::Server on an ephemeral loopback port with the four echo handlers registered,
 * serving on a thread of its own until stopped. Each handler is a static function that gets the
 * TestServer as the void* self it was registered with, counts the call in calls_ and then replies
 * or fails. The constructor stops the program on any setup failure. StopAndWait stops the server
 * once, joins the serving thread and returns what Serve stored, and the destructor calls it and
 * expects that status to be ok.
 */
#include "tests/rpc/test_server.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "gtest/gtest.h"

namespace {

// A test server that cannot start leaves nothing to test.
void StopUnlessOk(const base::Status& status) {
  if (status.ok()) return;
  std::fprintf(stderr, "TestServer: %s\n", status.message().c_str());
  std::abort();
}

}  // namespace

base::Status TestServer::Say(void* self, rpc::CallContext&, std::string_view request, std::string* reply,
                             const rpc::UnaryInterceptor*) {
  static_cast<TestServer*>(self)->calls_++;
  reply->append(request);
  return base::Status();
}

base::Status TestServer::Fail(void* self, rpc::CallContext&, std::string_view, std::string*,
                              const rpc::UnaryInterceptor*) {
  static_cast<TestServer*>(self)->calls_++;
  return base::Status(base::StatusCode::kInvalidArgument, "bad \xC3\xBC 100%");
}

base::Status TestServer::Refuse(void* self, rpc::CallContext&, std::string_view request, std::string*,
                                const rpc::UnaryInterceptor*) {
  static_cast<TestServer*>(self)->calls_++;
  return base::Status(base::StatusCode::kFailedPrecondition, std::string(request));
}

base::Status TestServer::Big(void* self, rpc::CallContext&, std::string_view request, std::string* reply,
                             const rpc::UnaryInterceptor*) {
  static_cast<TestServer*>(self)->calls_++;
  size_t n = 0;
  // from_chars leaves n at 0 when the request does not start with a digit or overflows size_t, so
  // such a request gets an empty reply; "12abc" gives 12 bytes of 'x'.
  std::from_chars(request.data(), request.data() + request.size(), n);
  reply->append(n, 'x');
  return base::Status();
}

TestServer::TestServer(rpc::ServerOptions options) : server_(std::move(options)) {
  // Static storage keeps these descriptors valid for the whole program, not just for this
  // constructor call.
  static const rpc::MethodDesc methods[] = {{"Say", Say}, {"Fail", Fail}, {"Refuse", Refuse}, {"Big", Big}};
  static const rpc::ServiceDesc desc = {"echo.Echo", methods};
  StopUnlessOk(server_.RegisterService(desc, this));
  // Port 0 lets the system pick a free port; the port actually bound is read back from the
  // listener's address below.
  base::StatusOr<rpc::Listener> listening = rpc::Listen("127.0.0.1:0");
  StopUnlessOk(listening.status());
  listener_ = std::move(listening).value();
  port_ = std::atoi(listener_.address().substr(listener_.address().rfind(':') + 1).c_str());
  // served_ is written on the serving thread and read only after join in StopAndWait, which orders
  // the two accesses.
  thread_ = std::thread([this] { served_ = server_.Serve(listener_); });
}

base::Status TestServer::StopAndWait() {
  // stopped_ makes a second call, such as the destructor's after a test's own call, return the
  // stored status without joining a thread that has already been joined.
  if (!stopped_) {
    stopped_ = true;
    server_.Stop();
    thread_.join();
  }
  return served_;
}

TestServer::~TestServer() {
  base::Status served = StopAndWait();
  EXPECT_TRUE(served.ok()) << "Serve returned " << served.message();
}
