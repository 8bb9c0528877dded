// The hwinfo command against the real hwinfod (tests/support/hwinfod.h),
// each case in a private network namespace (so 127.0.0.1:50051 is free),
// with fixture files standing in for /etc/machine-id and /proc/cpuinfo.
// Needs root; skipped otherwise.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/hwinfod.h"

namespace {

// Machine id fixture. Its trailing newline is part of the value, and hwinfo prints it unchanged.
constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef\n";
// Only the value of the Serial line comes back for cpu_serial_number.
constexpr char kCpuInfo[] =
    "processor\t: 0\n"
    "flags\t\t: fpu serialize\n"
    "Serial\t\t: 00000000c0ffee01\n";

// exit_status stays -1 if the pipes cannot be made. Otherwise it is the exit code, or 128 plus the
// signal number, e.g. 137 for SIGKILL (9).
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
  // In the child, standard output and error go to the pipes' write ends. The original pipe
  // descriptors are O_CLOEXEC and close at exec, while the dup2 copies stay open. execv takes
  // args[0] as a path, without a PATH search, and _exit(127) marks an exec that failed.
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops its write ends, so a read returns 0 once the child's copies are closed.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int open_pipes = 2;
  // Both pipes are read together so that neither can fill up and stall the child. The loop ends at
  // end of file on both pipes or at the deadline.
  while (open_pipes > 0 && std::chrono::steady_clock::now() < give_up) {
    if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as readable, so the read that returns 0 closes that pipe.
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
  // A child still holding a pipe at the deadline is killed; waitpid then reaps it.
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
  std::vector<std::string> command = support::TargetCommandLine(HWINFO_PATH);
  args.insert(args.begin(), command.begin(), command.end());
  return Run(std::move(args));
}

// hwinfod with the given fixture files, its console on /dev/null.
support::HwinfodOptions Fixtures(const std::string& machine_id, const std::string& cpuinfo) {
  return {.machine_id = machine_id, .cpuinfo = cpuinfo, .output = support::Output::kDevNull};
}

TEST(HwinfoCommand, PrintsEachItemExactlyAsTheServiceAnswers) {
  support::Hwinfod service(Fixtures(kMachineId, kCpuInfo));
  ASSERT_TRUE(service.Start());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // No item prints the machine id, as do machine_id and uuid. Item names are case-sensitive, so
  // "UUID" gets an empty reply and still exits 0. Both forms of --address are accepted, and "--"
  // ends the options.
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
  support::Hwinfod service(Fixtures(kMachineId, kCpuInfo));
  ASSERT_TRUE(service.Start());
  struct Case {
    std::string item;
    std::string out;
  };
  // One JSON line per call, with lowerCamelCase field names. The newline and the quotes are
  // escaped, and an item with no probe shows an empty message.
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
  support::Hwinfod service(Fixtures("\xff\xfe not text\n", kCpuInfo));
  ASSERT_TRUE(service.Start());
  // Plain and --json output fail alike: exit 3, nothing on standard output, and the status name
  // and number on standard error.
  for (std::vector<std::string> args : {std::vector<std::string>{"machine_id"}, {"--json", "uuid"}}) {
    Outcome outcome = Hwinfo(args);
    EXPECT_EQ(outcome.exit_status, 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("hwinfo: error status INTERNAL (13): ")) << outcome.err;
    // The first newline is the last byte, so the message fits on one line.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
  // The service itself is well: other items are answered.
  EXPECT_EQ(Hwinfo({"cpu_serial_number"}).out, "00000000c0ffee01");
}

TEST(HwinfoCommand, PrintsNothingOfTheReplyThatDrivesATerminal) {
  // Title, screen-clear and colour sequences, a carriage return and DEL surround the text; only
  // the letters and the final newline are printed.
  support::Hwinfod service(
      Fixtures("\x1b]0;owned\x07"
               "0123\x1b[2J\r\x7f"
               "abcd\x1b[31m\n",
               kCpuInfo));
  ASSERT_TRUE(service.Start());
  Outcome outcome = Hwinfo({"uuid"});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "0123abcd\n");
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
  // An unknown option, --address without a value, two items, and an item that is not UTF-8 each
  // exit 1 with one line on standard error.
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
  // --help is not an error: it exits 0 and prints the usage on standard output.
  Outcome help = Hwinfo({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: hwinfo [--json] [--address HOST:PORT] [ITEM]\n")) << help.out;
}

}  // namespace
