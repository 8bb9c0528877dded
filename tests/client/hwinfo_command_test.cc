// The hwinfo command against the real hwinfod, each case in a private network
// namespace (so 127.0.0.1:50051 is free), with the daemon in a mount
// namespace of its own where fixture files stand in for /etc/machine-id and
// /proc/cpuinfo. Needs root.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef\n";
constexpr char kCpuInfo[] =
    "processor\t: 0\n"
    "flags\t\t: fpu serialize\n"
    "Serial\t\t: 00000000c0ffee01\n";

struct Outcome {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` to its end (killed after 20 s, a bound against hangs only) and
// collects its output.
Outcome Run(std::vector<std::string> argv) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int open_pipes = 2;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < give_up) {
    if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, n);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  if (open_pipes > 0) kill(pid, SIGKILL);
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

Outcome Hwinfo(std::vector<std::string> args) {
  // HWINFO_TARGET_EMULATOR: the target's emulator and its arguments in a
  // cross build, nothing in a native one.
  args.insert(args.begin(), {HWINFO_TARGET_EMULATOR HWINFO_PATH});
  return Run(std::move(args));
}

bool CanConnect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Serves hwinfod on 127.0.0.1:50051 with the given fixture files.
class Hwinfod {
 public:
  Hwinfod(const std::string& machine_id, const std::string& cpuinfo) {
    dir_ = std::filesystem::temp_directory_path() / ("hwinfo_command_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "machine-id", std::ios::binary) << machine_id;
    std::ofstream(dir_ / "cpuinfo", std::ios::binary) << cpuinfo;
    std::string machine_id_file = dir_ / "machine-id", cpuinfo_file = dir_ / "cpuinfo";
    pid_ = fork();
    if (pid_ == 0) {
      // Never outlives the test, even one that crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The daemon's own mount namespace: the fixtures never reach the test.
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(machine_id_file.c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0 ||
          mount(cpuinfo_file.c_str(), "/proc/cpuinfo", nullptr, MS_BIND, nullptr) != 0) {
        perror("hwinfod fixture");
        _exit(126);
      }
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      const char* const argv[] = {HWINFO_TARGET_EMULATOR HWINFOD_PATH, nullptr};
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    // Ready once it accepts; the bound only guards against a daemon that
    // never comes up on a loaded machine.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!CanConnect(50051) && std::chrono::steady_clock::now() < give_up) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // it died: the cases fail on their own
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Hwinfod() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

TEST(HwinfoCommand, PrintsEachItemExactlyAsTheServiceAnswers) {
  Hwinfod service(kMachineId, kCpuInfo);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, kMachineId},
      {{"machine_id"}, kMachineId},
      {{"uuid"}, kMachineId},
      {{"cpu_serial_number"}, "00000000c0ffee01"},
      {{"UUID"}, ""},
      {{"--address", "localhost:50051", "uuid"}, kMachineId},
      {{"--address=127.0.0.1:50051", "--", "cpu_serial_number"}, "00000000c0ffee01"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Hwinfo(c.args);
    std::string label = c.args.empty() ? "(no item)" : c.args.back();
    EXPECT_EQ(outcome.exit_status, 0) << label << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << label;
    EXPECT_EQ(outcome.err, "") << label;
  }
}

TEST(HwinfoCommand, PrintsProto3JsonOfRequestAndReply) {
  Hwinfod service(kMachineId, kCpuInfo);
  struct Case {
    std::string item;
    std::string out;
  };
  const Case cases[] = {
      {"machine_id", "{\"itemName\":\"machine_id\",\"message\":\"0123456789abcdef0123456789abcdef\\n\"}\n"},
      {"cpu_serial_number", "{\"itemName\":\"cpu_serial_number\",\"message\":\"00000000c0ffee01\"}\n"},
      {"say \"hi\"", "{\"itemName\":\"say \\\"hi\\\"\",\"message\":\"\"}\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Hwinfo({"--json", c.item});
    EXPECT_EQ(outcome.exit_status, 0) << c.item << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
  }
}

TEST(HwinfoCommand, ReportsAnErrorStatusOnOneLine) {
  // A machine id that is not UTF-8 cannot go into the reply's string field.
  Hwinfod service("\xff\xfe not text\n", kCpuInfo);
  for (std::vector<std::string> args : {std::vector<std::string>{"machine_id"}, {"--json", "uuid"}}) {
    Outcome outcome = Hwinfo(args);
    EXPECT_EQ(outcome.exit_status, 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("hwinfo: error status INTERNAL (13): ")) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
  // The service itself is well: other items are answered.
  EXPECT_EQ(Hwinfo({"cpu_serial_number"}).out, "00000000c0ffee01");
}

TEST(HwinfoCommand, ReportsAServiceThatIsDown) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "hwinfo: 127.0.0.1:50051: not reachable: Connection refused\n"},
      {{"--json", "--address", "127.0.0.1:50052", "uuid"},
       "hwinfo: 127.0.0.1:50052: not reachable: Connection refused\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Hwinfo(c.args);
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(HwinfoCommand, RefusesAWrongCommandLine) {
  const std::vector<std::string> cases[] = {
      {"--jsn"}, {"--address"}, {"uuid", "machine_id"}, {"\xff"},  // an item name that is not UTF-8 cannot be sent
  };
  for (const std::vector<std::string>& args : cases) {
    Outcome outcome = Hwinfo(args);
    EXPECT_EQ(outcome.exit_status, 1) << args[0];
    EXPECT_EQ(outcome.out, "") << args[0];
    EXPECT_TRUE(outcome.err.starts_with("hwinfo: ")) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
  Outcome help = Hwinfo({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: hwinfo [--json] [--address HOST:PORT] [ITEM]\n")) << help.out;
}

}  // namespace
