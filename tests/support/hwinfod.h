// Hwinfod: the built hwinfod as a child process that sees host files of the
// test's choosing, with the standard output and open-file limit the test
// chooses. Every test that runs the real program starts it through this
// class.
//
// The child enters a mount namespace of its own before it executes the
// program and there binds a directory of the test's over /etc (holding
// machine-id, or nothing when the file is to be missing; the test may
// replace, remove or swap it between calls) and a file of the test's over
// /proc/cpuinfo (rewritten in place by the test, or a socket node that no
// one can open). The test process mounts nothing. It must run in a private
// network namespace (see private_network.h): the service listens on the
// fixed 127.0.0.1:50051. Standard error goes to a memory file, shown by
// Diagnostics().
//
// The destructor kills a child that still runs and removes the fixtures.
// Not thread-safe; one test thread drives it.
#ifndef HWINFO_TESTS_SUPPORT_HWINFOD_H_
#define HWINFO_TESTS_SUPPORT_HWINFOD_H_

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace support {

inline constexpr char kServiceHost[] = "127.0.0.1";
inline constexpr int kServicePort = 50051;

// The fixtures a test gets unless it asks for others.
inline constexpr char kMachineId[] = "5c1e7d2a9b8f4e3c8a6d0f1e2b3c4d5e\n";
inline constexpr char kSerial[] = "00000000c0ffee42";
inline constexpr char kCpuinfo[] =
    "processor\t: 0\n"
    "model name\t: ARMv7 Processor rev 4 (v7l)\n"
    "\n"
    "Hardware\t: BCM2835\n"
    "Serial\t\t: 00000000c0ffee42\n"
    "Model\t\t: Raspberry Pi 3 Model B Rev 1.2\n";

enum class Output {
  kMemoryFile,  // read with Console()
  kDevNull,
  kClosed,    // descriptor 1 closed when the program starts
  kPipe,      // the test reads (or does not read) output_fd()
  kFullPipe,  // a pipe filled before the program starts: its first write blocks
};

// A listening socket handed to the program as systemd's socket activation
// does: descriptor 3, LISTEN_FDS and LISTEN_PID in its environment.
struct Activation {
  int fd = -1;  // the test's socket, put at descriptor 3; -1: none
  std::string listen_fds = "1";
  // LISTEN_PID names the program (true) or another process (false).
  bool pid_of_program = true;
};

struct HwinfodOptions {
  // The first content of /etc/machine-id; none: no such file.
  std::optional<std::string> machine_id = kMachineId;
  std::string cpuinfo = kCpuinfo;
  // A socket node bound over /proc/cpuinfo: opening it fails.
  bool cpuinfo_unopenable = false;
  Output output = Output::kMemoryFile;
  // Standard input closed as well, so that the program's first descriptors
  // take both low numbers.
  bool close_standard_input = false;
  // RLIMIT_NOFILE, soft and hard, of the program.
  std::optional<rlim_t> open_file_limit = std::nullopt;
  // Socket activation; none: the program's environment as the test's.
  std::optional<Activation> activation = std::nullopt;
};

struct MemoryFigures {
  long rss_kib = -1;   // VmRSS
  long peak_kib = -1;  // VmHWM
};

// The command line that starts the built program `path` (hwinfod, hwinfo):
// behind the target's emulator when the tests run on another architecture
// (the HWINFO_TARGET_EMULATOR compile definition, an absolute path and its
// arguments separated by blanks; empty natively). The one place that knows
// how the project's programs are started.
std::vector<std::string> TargetCommandLine(const std::string& path);
std::vector<std::string> HwinfodCommandLine();

// True when target programs run under an emulator (a cross build): their
// memory figures are then the emulator's, not the program's.
bool TargetRunsUnderEmulator();

class Hwinfod {
 public:
  explicit Hwinfod(HwinfodOptions options = {});
  ~Hwinfod();
  Hwinfod(const Hwinfod&) = delete;
  Hwinfod& operator=(const Hwinfod&) = delete;

  // Starts the program and waits, within a bound, until it accepts
  // connections on 127.0.0.1:50051.
  ::testing::AssertionResult Start();

  // Writes the fixtures and executes the program with them; returns once
  // the program image has replaced the child, without waiting for it to
  // serve.
  ::testing::AssertionResult Spawn();

  // Waits until 127.0.0.1:50051 accepts a connection. False when the child
  // ends first or `bound` passes.
  bool WaitUntilServing(std::chrono::milliseconds bound);

  // The child's wait status, once it has ended within `bound`.
  std::optional<int> WaitForExit(std::chrono::milliseconds bound);

  bool Running();
  void Signal(int signal_number);

  // Asks the program to stop (SIGTERM) and waits, within `bound`, until it
  // has ended. It writes out the console lines it still holds before it
  // ends, so a test reads the whole console after Stop.
  ::testing::AssertionResult Stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

  pid_t pid() const { return pid_; }
  // The directory that the program sees as /etc.
  const std::string& etc() const { return etc_; }
  // The file that the program sees as /proc/cpuinfo.
  const std::string& cpuinfo() const { return cpuinfo_; }

  // Standard output so far (Output::kMemoryFile). Lines are written by a
  // thread of the program's own and may lag the replies.
  std::string Console() const;
  // The reading end of standard output (Output::kPipe); non-blocking.
  int output_fd() const { return output_fd_; }
  // How the child ended, its standard output and standard error, for
  // failure messages.
  std::string Diagnostics() const;

  MemoryFigures Memory() const;
  // Descriptors the program holds open.
  int OpenDescriptors() const;
  // CPU time the program has used, user and system, in clock ticks.
  long CpuTicks() const;

 private:
  std::string Prepare();

  HwinfodOptions options_;
  std::string directory_;
  std::string etc_;
  std::string cpuinfo_;
  pid_t pid_ = -1;
  std::optional<int> wait_status_;
  int output_fd_ = -1;
  int child_output_fd_ = -1;
  int stderr_fd_ = -1;
};

// 127.0.0.1:50051 as a socket address.
sockaddr_in ServiceAddress();

// A connected socket to 127.0.0.1:50051 (close-on-exec), or -1.
int ConnectToService();

// True when 127.0.0.1:50051 accepts a connection now.
bool ServiceAcceptsConnection();

}  // namespace support

#endif  // HWINFO_TESTS_SUPPORT_HWINFOD_H_
