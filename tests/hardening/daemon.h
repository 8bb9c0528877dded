// Daemon: the built hwinfod as a child process whose host files, standard
// output and open-file limit a test chooses, and which the test may change
// while the service runs.
//
// The child enters a mount namespace of its own before it executes the
// program and there binds a directory of the test's over /etc (so the test
// can replace, remove or swap /etc/machine-id between calls) and a file of
// the test's over /proc/cpuinfo (rewritten in place by the test, or a
// socket node that no one can open). The test process mounts nothing.
// Standard output goes to a memory file, /dev/null or a pipe whose reading
// end the test holds, or is closed. Run the test in a private network
// namespace: the service listens on the fixed 127.0.0.1:50051.
//
// The destructor kills the child and removes the fixtures. Not
// thread-safe; one test thread drives it.
#ifndef HWINFO_TESTS_HARDENING_DAEMON_H_
#define HWINFO_TESTS_HARDENING_DAEMON_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace hardening {

inline constexpr int kServicePort = 50051;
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
  kClosed,  // descriptor 1 closed when the program starts
  kPipe,    // the test reads (or does not read) output_fd()
};

struct DaemonOptions {
  Output output = Output::kMemoryFile;
  // Standard input closed as well, so that the program's first descriptors
  // take both low numbers.
  bool close_standard_input = false;
  // The first content of /etc/machine-id; none: no such file.
  std::optional<std::string> machine_id = kMachineId;
  std::string cpuinfo = kCpuinfo;
  // A socket node bound over /proc/cpuinfo: opening it fails.
  bool cpuinfo_unopenable = false;
  // RLIMIT_NOFILE, soft and hard, of the program.
  std::optional<rlim_t> open_file_limit;
};

struct MemoryFigures {
  long rss_kib = -1;   // VmRSS
  long peak_kib = -1;  // VmHWM
};

class Daemon {
 public:
  explicit Daemon(DaemonOptions options = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Starts the program and waits, within a bound, until it accepts
  // connections.
  ::testing::AssertionResult Start();

  pid_t pid() const { return pid_; }
  bool Running();

  // The directory that the program sees as /etc.
  const std::string& etc() const { return etc_; }
  // The file that the program sees as /proc/cpuinfo.
  const std::string& cpuinfo() const { return cpuinfo_; }

  // Standard output so far (kMemoryFile).
  std::string Console() const;
  // The reading end of standard output (kPipe); non-blocking.
  int output_fd() const { return output_fd_; }

  MemoryFigures Memory() const;
  // Descriptors the program holds open.
  int OpenDescriptors() const;
  // CPU time the program has used, user and system, in clock ticks.
  long CpuTicks() const;

 private:
  std::string Prepare();

  DaemonOptions options_;
  std::string directory_;
  std::string etc_;
  std::string cpuinfo_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int output_fd_ = -1;
  int child_output_fd_ = -1;
};

}  // namespace hardening

#endif  // HWINFO_TESTS_HARDENING_DAEMON_H_
