// How the accept loop treats each failure of accept4: errors of the pending
// connection are passed over at once, a shortage pauses accepting, and only
// what is wrong with the listener itself ends Serve. And once stopping, it
// accepts nothing more.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "rpc/listener.h"
#include "rpc/server.h"
#include "tests/rpc/raw_http2_client.h"

namespace {

using rpc::AcceptErrorKind;

struct AcceptErrorCase {
  int error;
  AcceptErrorKind kind;
};

void PrintTo(const AcceptErrorCase& c, std::ostream* out) {
  *out << strerrorname_np(c.error);
}

class AcceptErrorTest : public ::testing::TestWithParam<AcceptErrorCase> {};

TEST_P(AcceptErrorTest, IsClassified) {
  EXPECT_EQ(rpc::ClassifyAcceptError(GetParam().error), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, AcceptErrorTest,
    ::testing::Values(
        // The backlog is empty.
        AcceptErrorCase{EAGAIN, AcceptErrorKind::kNoneLeft},
        // accept(2): Linux passes on the pending connection's network errors;
        // the next connection is unaffected.
        AcceptErrorCase{EINTR, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ECONNABORTED, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EPROTO, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENOPROTOOPT, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{ENETDOWN, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENETUNREACH, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EHOSTDOWN, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EHOSTUNREACH, AcceptErrorKind::kRetryNow}, AcceptErrorCase{ENONET, AcceptErrorKind::kRetryNow},
        AcceptErrorCase{EOPNOTSUPP, AcceptErrorKind::kRetryNow},
        // Shortages that pass.
        AcceptErrorCase{EMFILE, AcceptErrorKind::kPause}, AcceptErrorCase{ENFILE, AcceptErrorKind::kPause},
        AcceptErrorCase{ENOBUFS, AcceptErrorKind::kPause}, AcceptErrorCase{ENOMEM, AcceptErrorKind::kPause},
        AcceptErrorCase{EPERM, AcceptErrorKind::kPause},
        // The listener itself is broken.
        AcceptErrorCase{EBADF, AcceptErrorKind::kFatal}, AcceptErrorCase{EINVAL, AcceptErrorKind::kFatal},
        AcceptErrorCase{ENOTSOCK, AcceptErrorKind::kFatal}, AcceptErrorCase{EFAULT, AcceptErrorKind::kFatal}),
    [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

// A handler that holds the serving loop until the test lets it go, so
// that what happens meanwhile is seen in the loop's next wait, together.
struct Gate {
  std::promise<void> entered;
  std::promise<void> release;

  static base::Status Hold(void* self, rpc::CallContext&, std::string_view, std::string*,
                           const rpc::UnaryInterceptor*) {
    auto* gate = static_cast<Gate*>(self);
    gate->entered.set_value();
    gate->release.get_future().wait();
    return base::Status();
  }
};

// A stop and a new connection seen in the same wait of the loop, the stop
// first, while a call is in progress: the connection was fetched before
// the listener was given up and must not be accepted (it would be sent
// SETTINGS and then kept, unanswered, for the grace period).
TEST(AcceptLoop, AcceptsNothingOnceStopping) {
  Gate gate;
  static const rpc::MethodDesc methods[] = {{"Hold", Gate::Hold}};
  static const rpc::ServiceDesc desc = {"gate.Gate", methods};
  rpc::ServerOptions options;
  options.shutdown_grace_ms = 2000;
  rpc::Server server(options);
  ASSERT_TRUE(server.RegisterService(desc, &gate).ok());
  base::StatusOr<rpc::Listener> listener = rpc::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.status().message();
  const std::string& address = listener->address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  std::thread serving([&] { EXPECT_TRUE(server.Serve(*listener).ok()); });

  rawh2::Client caller(port);
  caller.Handshake();
  caller.SendUnary(1, "/gate.Gate/Hold", "");
  gate.entered.get_future().wait();
  // The loop is held: the stop, then the new connection, become ready in
  // that order.
  server.Stop();
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int late = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(late, 0);
  ASSERT_EQ(connect(late, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  gate.release.set_value();

  // The call in progress is answered; the late connection hears nothing.
  EXPECT_TRUE(caller.ReadUntil(NGHTTP2_HEADERS, 1, NGHTTP2_FLAG_END_STREAM));
  pollfd readable = {late, POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 500), 0) << "the server accepted the late connection and wrote to it";
  caller.HalfClose();
  serving.join();
  close(late);
}

}  // namespace
