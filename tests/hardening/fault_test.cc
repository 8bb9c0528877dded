// Faults of the host while the real hwinfod serves: /etc/machine-id
// replaced, removed and swapped for a directory between calls,
// /proc/cpuinfo unreadable or rewritten, standard output closed or a pipe
// whose reader stalls, and the open-file limit exhausted by idle clients.
// Every call is answered throughout, and reflects the files as they are at
// that moment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "server/console.h"
#include "tests/hardening/load_client.h"
#include "tests/support/hwinfod.h"

namespace hardening {
namespace {

using support::Hwinfod;
using support::HwinfodOptions;
using support::kCpuinfo;
using support::kMachineId;
using support::kSerial;
using support::kServicePort;
using support::Output;

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Waits, within a bound, until the console holds `count` lines; returns it.
std::string ConsoleWithLines(const Hwinfod& daemon, size_t count) {
  std::string console;
  for (int i = 0; i < 500; ++i) {
    console = daemon.Console();
    if (static_cast<size_t>(std::count(console.begin(), console.end(), '\n')) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return console;
}

// One step of a test that changes /etc/machine-id while the service runs.
struct MachineIdStep {
  const char* name;
  std::function<void(const std::string& etc)> change;
  std::string message;       // the reply that follows
  std::string console_line;  // what the call prints after "GetMachineId() is called"
};

TEST(FaultsWhileServing, EveryCallReadsMachineIdAsItIsThen) {
  Hwinfod daemon;
  ASSERT_TRUE(daemon.Start());
  const std::string path = "/etc/machine-id";
  const std::vector<MachineIdStep> steps = {
      {"as started", [](const std::string&) {}, kMachineId, ""},
      {"replaced by rename",
       [](const std::string& etc) {
         WriteFile(etc + "/machine-id.new", "0123456789abcdef0123456789abcdef\n");
         fs::rename(etc + "/machine-id.new", etc + "/machine-id");
       },
       "0123456789abcdef0123456789abcdef\n", ""},
      {"rewritten in place", [](const std::string& etc) { WriteFile(etc + "/machine-id", "short\n"); }, "short\n", ""},
      {"emptied", [](const std::string& etc) { WriteFile(etc + "/machine-id", ""); }, "", ""},
      {"removed", [](const std::string& etc) { fs::remove(etc + "/machine-id"); }, "",
       "open file error: /etc/machine-id: No such file or directory\n"},
      {"a directory in its place", [](const std::string& etc) { fs::create_directory(etc + "/machine-id"); }, "",
       "open file error: /etc/machine-id: Is a directory\n"},
      {"a file again",
       [](const std::string& etc) {
         fs::remove(etc + "/machine-id");
         WriteFile(etc + "/machine-id", kMachineId);
       },
       kMachineId, ""},
  };
  std::string expected_console;
  for (const MachineIdStep& step : steps) {
    step.change(daemon.etc());
    for (const char* item : {"uuid", "machine_id"}) {
      SingleCall call = CallOnce(kServicePort, item);
      EXPECT_EQ(call.error, "") << step.name;
      EXPECT_EQ(call.grpc_status, "0") << step.name;
      EXPECT_EQ(call.message, step.message) << step.name << ", item " << item;
      expected_console += "GetMachineId() is called\n" + step.console_line;
    }
  }
  size_t lines = static_cast<size_t>(std::count(expected_console.begin(), expected_console.end(), '\n'));
  EXPECT_EQ(ConsoleWithLines(daemon, lines), expected_console);
  EXPECT_TRUE(daemon.Running());
}

TEST(FaultsWhileServing, CpuinfoThatCannotBeOpenedGivesAnEmptySerial) {
  HwinfodOptions options;
  options.cpuinfo_unopenable = true;
  Hwinfod daemon(options);
  ASSERT_TRUE(daemon.Start());
  SingleCall serial = CallOnce(kServicePort, "cpu_serial_number");
  EXPECT_EQ(serial.error, "");
  EXPECT_EQ(serial.grpc_status, "0");
  EXPECT_EQ(serial.message, "");
  // The other probe is unaffected.
  EXPECT_EQ(CallOnce(kServicePort, "uuid").message, kMachineId);
  EXPECT_EQ(ConsoleWithLines(daemon, 3),
            "GetCpuSerialNumber() is called\n"
            "open file error: /proc/cpuinfo: No such device or address\n"
            "GetMachineId() is called\n");
}

TEST(FaultsWhileServing, EveryCallScansCpuinfoAsItIsThen) {
  Hwinfod daemon;
  ASSERT_TRUE(daemon.Start());
  EXPECT_EQ(CallOnce(kServicePort, "cpu_serial_number").message, kSerial);
  WriteFile(daemon.cpuinfo(), "Serial : 1111\nSerial : 2222\n");
  EXPECT_EQ(CallOnce(kServicePort, "cpu_serial_number").message, "2222");
  // A line too long to scan ends the scan before the serial.
  WriteFile(daemon.cpuinfo(), std::string(70000, 'x') + "\nSerial : 3333\n");
  SingleCall broken = CallOnce(kServicePort, "cpu_serial_number");
  EXPECT_EQ(broken.grpc_status, "0");
  EXPECT_EQ(broken.message, "");
  WriteFile(daemon.cpuinfo(), kCpuinfo);
  EXPECT_EQ(CallOnce(kServicePort, "cpu_serial_number").message, kSerial);
  EXPECT_EQ(ConsoleWithLines(daemon, 5),
            "GetCpuSerialNumber() is called\n"
            "GetCpuSerialNumber() is called\n"
            "GetCpuSerialNumber() is called\n"
            "read file error: line longer than 65536 bytes\n"
            "GetCpuSerialNumber() is called\n");
}

class StandardOutputClosedTest : public ::testing::TestWithParam<bool> {};

// With descriptor 1 closed, the program's own descriptors take the low
// numbers; no console line may end up in a client's connection.
TEST_P(StandardOutputClosedTest, EveryCallIsAnsweredExactly) {
  HwinfodOptions options;
  options.output = Output::kClosed;
  options.close_standard_input = GetParam();
  Hwinfod daemon(options);
  ASSERT_TRUE(daemon.Start());
  LoadPlan plan;
  plan.connections = 8;
  plan.calls_in_flight = 4;
  plan.calls = 5000;
  plan.items = AllItems();
  LoadReport report = RunLoad(plan);
  EXPECT_EQ(report.answered, plan.calls) << report.first_fault;
  EXPECT_EQ(report.correct, plan.calls) << report.first_fault;
  EXPECT_EQ(report.connection_failures, 0u) << report.first_fault;
  EXPECT_TRUE(daemon.Running());
}

INSTANTIATE_TEST_SUITE_P(StandardInput, StandardOutputClosedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "closed_too" : "open"; });

// Reads what the pipe holds now and within `quiet` of the last byte.
std::string DrainPipe(int fd, std::chrono::milliseconds quiet) {
  std::string text;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return text;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

TEST(FaultsWhileServing, AStalledReaderOfStandardOutputHoldsNoCallBack) {
  HwinfodOptions options;
  options.output = Output::kPipe;
  Hwinfod daemon(options);
  ASSERT_TRUE(daemon.Start());
  // Far more lines than the pipe and the console's queue hold together.
  constexpr char kLine[] = "GetMachineId() is called\n";
  constexpr size_t kLineBytes = sizeof kLine - 1;
  LoadPlan plan;
  plan.connections = 8;
  plan.calls_in_flight = 8;
  plan.calls = 3 * console::kMaxQueuedBytes / kLineBytes;
  plan.items = {{"uuid", kMachineId}};
  LoadReport report = RunLoad(plan);
  EXPECT_EQ(report.correct, plan.calls) << report.first_fault;

  // The reader resumes: the queued lines arrive, each whole; what passed
  // the bound was dropped.
  std::string console = DrainPipe(daemon.output_fd(), std::chrono::milliseconds(500));
  size_t lines = static_cast<size_t>(std::count(console.begin(), console.end(), '\n'));
  EXPECT_EQ(console.size(), lines * kLineBytes);
  for (size_t at = 0; at < console.size(); at += kLineBytes) {
    if (console.compare(at, kLineBytes, kLine) != 0) {
      ADD_FAILURE() << "a broken line at byte " << at;
      break;
    }
  }
  EXPECT_GE(lines, console::kMaxQueuedBytes / kLineBytes - 1);
  EXPECT_LT(lines, plan.calls);
  // The console works on: a later call's line comes through.
  EXPECT_EQ(CallOnce(kServicePort, "uuid").message, kMachineId);
  EXPECT_EQ(DrainPipe(daemon.output_fd(), std::chrono::milliseconds(1000)), kLine);
}

TEST(FaultsWhileServing, AcceptBacksOffWhileIdleClientsHoldEveryDescriptorAndServesWhenTheyLeave) {
  constexpr int kLimit = 48;
  HwinfodOptions options;
  options.output = Output::kDevNull;
  options.open_file_limit = kLimit;
  Hwinfod daemon(options);
  ASSERT_TRUE(daemon.Start());
  ASSERT_EQ(CallOnce(kServicePort, "uuid").message, kMachineId);

  // More idle clients than the program has descriptors: the kernel queues
  // those it cannot accept.
  std::vector<int> idle;
  for (int i = 0; i < 2 * kLimit; ++i) {
    int fd = support::ConnectToService();  // held open without a word
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  int open = 0;
  for (int i = 0; i < 500 && open < kLimit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = daemon.OpenDescriptors();
  }
  ASSERT_EQ(open, kLimit) << "the program never ran out of descriptors";

  // Out of descriptors, accepting pauses and retries after a back-off
  // instead of spinning on the listener: over a second, a spinning loop
  // would use about 100 ticks of CPU.
  long before = daemon.CpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long used = daemon.CpuTicks() - before;
  EXPECT_LT(used, 30) << "CPU ticks used in a second while out of descriptors";
  EXPECT_TRUE(daemon.Running());

  for (int fd : idle) close(fd);
  SingleCall call = CallOnce(kServicePort, "uuid", std::chrono::seconds(10));
  EXPECT_EQ(call.error, "");
  EXPECT_EQ(call.message, kMachineId);
  // And with descriptors to spare again, the probes open their files.
  LoadPlan plan;
  plan.connections = 4;
  plan.calls = 1000;
  plan.items = AllItems();
  LoadReport report = RunLoad(plan);
  EXPECT_EQ(report.correct, plan.calls) << report.first_fault;
}

}  // namespace
}  // namespace hardening
