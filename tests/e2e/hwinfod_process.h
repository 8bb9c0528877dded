// HwinfodProcess: the built hwinfod, run as a child process that sees host
// files of the test's choosing.
//
// The child enters a mount namespace of its own before it executes the
// program and mounts the fixtures there: a file bound over /etc/machine-id
// (or an empty tmpfs over /etc when the file is to be missing) and one bound
// over /proc/cpuinfo. The test process itself mounts nothing. Standard
// output and standard error go to memory files that the test reads.
//
// The destructor kills a child that still runs and removes the fixture
// files. Not thread-safe; one test thread drives it.
#ifndef HWINFO_TESTS_E2E_HWINFOD_PROCESS_H_
#define HWINFO_TESTS_E2E_HWINFOD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

inline constexpr char kServiceHost[] = "127.0.0.1";
inline constexpr int kServicePort = 50051;

struct HostFiles {
  // The content of /etc/machine-id; none: the file does not exist.
  std::optional<std::string> machine_id = "4f0c2b8e9d7a41c6b3e5f1a2c8d9e0b7\n";
  std::string cpuinfo =
      "processor\t: 0\n"
      "model name\t: ARMv7 Processor rev 4 (v7l)\n"
      "\n"
      "Hardware\t: BCM2835\n"
      "Serial\t\t: 00000000c0ffee42\n"
      "Model\t\t: Raspberry Pi 3 Model B Rev 1.2\n";
};

class HwinfodProcess {
 public:
  explicit HwinfodProcess(HostFiles files = {});
  ~HwinfodProcess();
  HwinfodProcess(const HwinfodProcess&) = delete;
  HwinfodProcess& operator=(const HwinfodProcess&) = delete;

  // Writes the fixtures and executes hwinfod with them. Returns after the
  // program image has replaced the child: empty then, otherwise the step
  // that failed with the operating system's text.
  std::string Start();

  // Waits until 127.0.0.1:50051 accepts a connection. False when the child
  // ends first or `bound` passes.
  bool WaitUntilServing(std::chrono::milliseconds bound);

  // The child's wait status, once it has ended within `bound`.
  std::optional<int> WaitForExit(std::chrono::milliseconds bound);

  bool Running();
  void Signal(int signal_number);

  // Asks the program to stop (SIGTERM) and waits until it has ended, within
  // `bound`. It writes out the console lines it still holds before it ends.
  bool Stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

  // Everything the program has written so far to standard output. Lines
  // are written by a thread of their own and may lag the replies, so a
  // test reads the whole console after Stop.
  std::string Console() const;
  // Standard error, and how the child ended, for failure messages.
  std::string Diagnostics() const;

 private:
  std::string WriteFixtures();

  HostFiles files_;
  std::string directory_;
  pid_t pid_ = -1;
  std::optional<int> wait_status_;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

}  // namespace e2e

#endif  // HWINFO_TESTS_E2E_HWINFOD_PROCESS_H_
