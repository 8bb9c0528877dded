// Start and end of the program: a port that another socket holds, however
// that socket was set up, and the signals that end a running service.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "tests/e2e/service_client.h"
#include "tests/support/hwinfod.h"

namespace e2e {

using support::Hwinfod;
namespace {

// Socket options the holder sets before it binds; every case expects the program to still find the
// port in use.
struct HolderCase {
  const char* label;
  bool reuse_address;
  bool reuse_port;
};

void PrintTo(const HolderCase& c, std::ostream* out) {
  *out << c.label;
}

// A socket of the test's that listens on the service's port.
class PortHolder {
 public:
  // Binds and listens in the constructor; a failure is kept in error_ instead of failing the test,
  // so the caller can first decide whether to skip.
  explicit PortHolder(const HolderCase& how) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    if (how.reuse_address) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (how.reuse_port) setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address = support::ServiceAddress();
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    // errno comes from whichever of bind or listen failed, because && stops at the first false
    // result.
    if (!listening_) error_ = strerror(errno);
  }
  ~PortHolder() { close(fd_); }

  bool listening() const { return listening_; }
  const std::string& error() const { return error_; }

 private:
  int fd_;
  bool listening_ = false;
  std::string error_;
};

class PortTakenTest : public ::testing::TestWithParam<HolderCase> {};

TEST_P(PortTakenTest, PrintsOneLineAndExitsWithStatusZero) {
  PortHolder holder(GetParam());
  // A failed bind is put down to earlier connections only when sockets on the port are in
  // TIME_WAIT; otherwise the assertion below fails with the holder's error.
  if (!holder.listening() && CountServiceSockets(TcpState::kTimeWait) > 0) {
    // Only a run of several cases in one network namespace gets here.
    GTEST_SKIP() << "connections of earlier cases still hold the port in TIME_WAIT; "
                    "run each case in a fresh network namespace, as ctest does";
  }
  ASSERT_TRUE(holder.listening()) << holder.error();
  Hwinfod service;
  // Spawn is used because the program is expected to exit instead of serving.
  ASSERT_TRUE(service.Spawn());

  // nullopt means the program was still running after 10 s.
  std::optional<int> status = service.WaitForExit(std::chrono::seconds(10));

  ASSERT_TRUE(status.has_value()) << "still running with the port taken; " << service.Diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << service.Diagnostics();
  const std::string console = service.Console();
  EXPECT_TRUE(console.starts_with("failed to listen: ")) << console;
  // One newline in all, with the text ending in it, makes the console exactly one whole line.
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
  EXPECT_TRUE(console.ends_with("\n")) << console;
  EXPECT_NE(console.find(strerror(EADDRINUSE)), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Holders, PortTakenTest,
                         ::testing::Values(HolderCase{"plain_listener", false, false},
                                           HolderCase{"reuse_port", false, true},
                                           HolderCase{"reuse_address_and_port", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A stopping program writes its last line if standard output takes it, but
// a stalled reader (a hung journal) must not keep it alive: its supervisor
// restarts it only once it has ended.
TEST(PortTaken, ExitsPromptlyWhenStandardOutputIsAFullPipe) {
  // The taken port makes the program stop at once and try to print its failure line.
  PortHolder holder({"plain_listener", false, false});
  ASSERT_TRUE(holder.listening()) << holder.error();
  support::HwinfodOptions options;
  // Standard output is a full pipe that the test never reads, so the last line cannot be written.
  options.output = support::Output::kFullPipe;
  Hwinfod service(options);
  ASSERT_TRUE(service.Spawn());
  // A shorter bound than the other cases: the exit must be prompt even though output is blocked.
  std::optional<int> status = service.WaitForExit(std::chrono::seconds(4));
  ASSERT_TRUE(status.has_value()) << "still running with a full standard output; " << service.Diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << service.Diagnostics();
}

// A listening socket of the test's own, passed as systemd passes one.
int ListeningSocket(int type, bool listening) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  int on = 1;
  // SO_REUSEADDR lets the bind succeed while connections of earlier cases linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = support::ServiceAddress();
  // Failures are recorded, but the descriptor is returned anyway so the case can still run and
  // report.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << strerror(errno);
  // With listening false the socket stays bound but not listening, for the refusal cases.
  if (listening && listen(fd, 64) != 0) ADD_FAILURE() << strerror(errno);
  return fd;
}

// The test holds the port with its socket, so the program could not listen
// itself: an answer shows that it serves the socket it was given.
TEST(SocketActivation, ServesTheListeningSocketItIsGiven) {
  int fd = ListeningSocket(SOCK_STREAM, true);
  support::HwinfodOptions options;
  // The test's descriptor stays open until the end, so the port stays held throughout and the
  // program cannot bind it itself.
  options.activation = support::Activation{.fd = fd};
  Hwinfod service(options);
  ASSERT_TRUE(service.Start());
  // Three calls on new channels show the given socket keeps accepting, not just once.
  for (int i = 0; i < 3; ++i) {
    ItemCall item = GetItem(NewChannel(), "uuid");
    EXPECT_TRUE(item.status.ok()) << item.status.error_message();
    EXPECT_EQ(item.reply.message(), support::kMachineId);
  }
  EXPECT_TRUE(service.Running()) << service.Diagnostics();
  EXPECT_TRUE(service.Stop());
  // No failure line may appear anywhere on the console.
  EXPECT_EQ(service.Console().find("failed"), std::string::npos) << service.Console();
  close(fd);
}

// Variables meant for another process are not the program's: it listens
// itself.
TEST(SocketActivation, ListensItselfWhenTheVariablesNameAnotherProcess) {
  support::HwinfodOptions options;
  // No descriptor is passed; LISTEN_FDS says one, but pid_of_program false makes the variables
  // name another process, so the program must ignore them.
  options.activation = support::Activation{.fd = -1, .listen_fds = "1", .pid_of_program = false};
  Hwinfod service(options);
  ASSERT_TRUE(service.Start());
  EXPECT_TRUE(GetItem(NewChannel(), "uuid").status.ok());
}

// An activation the program must refuse: the socket's type, whether it listens, the LISTEN_FDS
// value, and the reason its failure line must end with.
struct RefusedActivation {
  const char* label;
  int type;
  bool listening;
  const char* listen_fds;
  const char* reason;
};

void PrintTo(const RefusedActivation& c, std::ostream* out) {
  *out << c.label;
}

class RefusedActivationTest : public ::testing::TestWithParam<RefusedActivation> {};

TEST_P(RefusedActivationTest, PrintsOneLineAndExitsWithStatusZero) {
  int fd = ListeningSocket(GetParam().type, GetParam().listening);
  support::HwinfodOptions options;
  options.activation = support::Activation{.fd = fd, .listen_fds = GetParam().listen_fds};
  Hwinfod service(options);
  ASSERT_TRUE(service.Spawn());
  std::optional<int> status = service.WaitForExit(std::chrono::seconds(10));
  // Closed only after the program has exited or the wait expired, so the socket exists for the
  // whole run.
  close(fd);
  ASSERT_TRUE(status.has_value()) << service.Diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << service.Diagnostics();
  // The whole console must be exactly this one line.
  EXPECT_EQ(service.Console(),
            std::string("failed to listen: listen tcp (socket from systemd): ") + GetParam().reason + "\n");
}

// Descriptor 3 is the first one systemd passes; "1x" is refused as a whole instead of being read
// as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedActivationTest,
    ::testing::Values(
        RefusedActivation{"two_sockets", SOCK_STREAM, true, "2", "expected exactly one socket, LISTEN_FDS is \"2\""},
        RefusedActivation{"not_a_number", SOCK_STREAM, true, "1x", "expected exactly one socket, LISTEN_FDS is \"1x\""},
        RefusedActivation{"not_listening", SOCK_STREAM, false, "1", "descriptor 3 is not listening"},
        RefusedActivation{"datagram", SOCK_DGRAM, false, "1", "descriptor 3 is not an IPv4 TCP socket"}),
    [](const auto& info) { return std::string(info.param.label); });

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheServicePromptly) {
  Hwinfod service;
  ASSERT_TRUE(service.Start());
  // One answered call first, so the signal arrives while the service is serving.
  ASSERT_TRUE(GetItem(NewChannel(), "uuid").status.ok());

  service.Signal(GetParam());

  // Only a prompt end is checked, not the exit status.
  EXPECT_TRUE(service.WaitForExit(std::chrono::seconds(5)).has_value())
      << "still running 5 s after " << strsignal(GetParam());
}

// sigabbrev_np gives the short names, such as TERM and INT, for the instance names.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace e2e
