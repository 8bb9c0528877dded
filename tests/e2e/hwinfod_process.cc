/*
 * Runs the built hwinfod in a forked child that sees test-chosen /etc/machine-id and /proc/cpuinfo
 * through bind mounts in a mount namespace of its own, and lets the test watch, signal and reap
 * it. Start writes the fixtures into a fresh temporary directory, opens memory files for standard
 * output and error, and fills a ChildPlan before fork so that the child only makes system calls.
 * The child reports its first failing step through a close-on-exec pipe, so reading zero bytes
 * means the exec succeeded. Running reaps the child without blocking and keeps its wait status,
 * which the waiting and signalling methods build on. Console and Diagnostics read the memory files
 * from offset zero, so they can be called any number of times.
 */
#include "tests/e2e/hwinfod_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

// The test's own environment, handed unchanged to the program by execve.
extern char** environ;

namespace e2e {
namespace {

// Both paths are covered only inside the child's mount namespace.
constexpr char kMachineIdPath[] = "/etc/machine-id";
constexpr char kCpuInfoPath[] = "/proc/cpuinfo";

// The steps the child takes between fork and exec; a failed one is reported
// to the parent through a pipe that the exec closes.
enum ChildStep : int {
  kDeathSignal,
  kUnshare,
  kPrivateRoot,
  kEtcTmpfs,
  kCreateMachineId,
  kBindMachineId,
  kBindCpuInfo,
  kRedirect,
  kExec,
};

// Turns a step number read from the child's report into the text that Start returns.
const char* StepName(int step) {
  switch (step) {
    case kDeathSignal:
      return "prctl(PR_SET_PDEATHSIG)";
    case kUnshare:
      return "unshare(CLONE_NEWNS)";
    case kPrivateRoot:
      return "mount / private";
    case kEtcTmpfs:
      return "mount tmpfs over /etc";
    case kCreateMachineId:
      return "create /etc/machine-id on the tmpfs";
    case kBindMachineId:
      return "bind mount over /etc/machine-id";
    case kBindCpuInfo:
      return "bind mount over /proc/cpuinfo";
    case kRedirect:
      return "redirect standard output";
    case kExec:
      return "execute " HWINFOD_PATH;
    default:
      return "unknown step";
  }
}

// Fixed-size record that the child writes with one write and the parent reads with one read: the
// step, and errno when it failed.
struct ChildFailure {
  int step;
  int error;
};

// Everything the child needs, prepared before the fork: between fork and
// exec the child of a threaded process may only make system calls.
struct ChildPlan {
  // Compared with getppid in the child to tell whether the test died before the death signal was
  // set.
  pid_t parent;
  const char* machine_id_source;  // null: no /etc/machine-id
  // Checked in the parent; it decides between binding over the host's file and first mounting a
  // tmpfs over /etc to hold one.
  bool host_has_machine_id;
  const char* cpuinfo_source;
  int stdout_fd;
  int stderr_fd;
  int report_fd;
};

// errno is captured before the write can change it. The write's result is ignored because the
// parent treats a short or missing report as a failure without a reason. _exit runs no exit
// handlers and flushes no stdio buffers copied from the parent.
[[noreturn]] void FailInChild(const ChildPlan& plan, ChildStep step) {
  ChildFailure failure{step, errno};
  ssize_t ignored = write(plan.report_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  // The kernel sends SIGKILL to the child when its parent dies, so a test that crashes leaves no
  // server holding the port.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailInChild(plan, kDeathSignal);
  if (getppid() != plan.parent) _exit(127);  // the test died before the prctl
  // Mounts made from here on stay in the child's new namespace; making / recursively private keeps
  // them from propagating back to the host.
  if (unshare(CLONE_NEWNS) != 0) FailInChild(plan, kUnshare);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) FailInChild(plan, kPrivateRoot);
  // A bind mount needs a file to cover; on a host without one, an empty
  // /etc provides the place.
  if (!plan.machine_id_source || !plan.host_has_machine_id) {
    // The tmpfs hides the whole host /etc from the program; with a null machine_id_source this
    // leaves /etc/machine-id missing.
    if (mount("tmpfs", "/etc", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64k") != 0) {
      FailInChild(plan, kEtcTmpfs);
    }
  }
  if (plan.machine_id_source) {
    if (!plan.host_has_machine_id) {
      // An empty file on the tmpfs, there only as the point for the bind mount below.
      int fd = open(kMachineIdPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
      if (fd < 0) FailInChild(plan, kCreateMachineId);
      close(fd);
    }
    if (mount(plan.machine_id_source, kMachineIdPath, nullptr, MS_BIND, nullptr) != 0) {
      FailInChild(plan, kBindMachineId);
    }
  }
  // /proc/cpuinfo is replaced in every case, so the program reads the fixture whatever the host's
  // processor.
  if (mount(plan.cpuinfo_source, kCpuInfoPath, nullptr, MS_BIND, nullptr) != 0) FailInChild(plan, kBindCpuInfo);
  // The memory files were created close-on-exec, but the copies dup2 makes on descriptors 1 and 2
  // lack the flag, so they survive the exec.
  if (dup2(plan.stdout_fd, STDOUT_FILENO) < 0 || dup2(plan.stderr_fd, STDERR_FILENO) < 0) {
    FailInChild(plan, kRedirect);
  }
  // HWINFO_TARGET_EMULATOR: the target's emulator and its arguments in a
  // cross build, nothing in a native one.
  const char* const argv[] = {HWINFO_TARGET_EMULATOR HWINFOD_PATH, nullptr};
  // On success execve does not return and the report pipe closes; reaching the next line means it
  // failed.
  execve(argv[0], const_cast<char* const*>(argv), environ);
  FailInChild(plan, kExec);
}

// pread from offset zero leaves alone the file offset that the child's writes advance through the
// shared descriptor; reading stops at end of file or on an error.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// A single TCP connect to the service address; the socket is closed at once, so this only probes
// for a listener.
bool AcceptsConnection() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  inet_pton(AF_INET, kServiceHost, &address.sin_addr);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

HwinfodProcess::HwinfodProcess(HostFiles files) : files_(std::move(files)) {}

// Kills and reaps a child that still runs, retrying waitpid when a signal interrupts it, so no
// zombie outlives the object.
HwinfodProcess::~HwinfodProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  if (!directory_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Makes a private temporary directory and writes each fixture into it; an absent machine_id writes
// no file. Returns the error text, or empty on success.
std::string HwinfodProcess::WriteFixtures() {
  char pattern[] = "/tmp/hwinfod-e2e-XXXXXX";
  if (!mkdtemp(pattern)) return std::string("mkdtemp: ") + strerror(errno);
  directory_ = pattern;
  const std::pair<const char*, const std::string*> fixtures[] = {
      {"machine-id", files_.machine_id ? &*files_.machine_id : nullptr},
      {"cpuinfo", &files_.cpuinfo},
  };
  for (const auto& [name, content] : fixtures) {
    if (!content) continue;
    std::ofstream out(directory_ + "/" + name, std::ios::binary);
    out << *content;
    if (!out.flush()) return std::string("writing the fixture ") + name;
  }
  return "";
}

std::string HwinfodProcess::Start() {
  if (std::string error = WriteFixtures(); !error.empty()) return error;
  // Memory files keep the output after the child ends and can be read at any offset.
  stdout_fd_ = memfd_create("hwinfod-stdout", MFD_CLOEXEC);
  stderr_fd_ = memfd_create("hwinfod-stderr", MFD_CLOEXEC);
  int report[2];
  if (stdout_fd_ < 0 || stderr_fd_ < 0 || pipe2(report, O_CLOEXEC) != 0) {
    return std::string("memfd_create or pipe2: ") + strerror(errno);
  }
  const std::string machine_id_source = directory_ + "/machine-id";
  const std::string cpuinfo_source = directory_ + "/cpuinfo";
  // Every string the child uses is built before fork; the pointers stay valid in the child's copy
  // of memory.
  const ChildPlan plan{
      .parent = getpid(),
      .machine_id_source = files_.machine_id ? machine_id_source.c_str() : nullptr,
      .host_has_machine_id = access(kMachineIdPath, F_OK) == 0,
      .cpuinfo_source = cpuinfo_source.c_str(),
      .stdout_fd = stdout_fd_,
      .stderr_fd = stderr_fd_,
      .report_fd = report[1],
  };
  pid_ = fork();
  if (pid_ == 0) RunChild(plan);
  // Closing the parent's write end lets the read below see end of file once the child's copy
  // closes at exec or exit; it is needed on fork failure too.
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    return std::string("fork: ") + strerror(errno);
  }
  ChildFailure failure;
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == 0) return "";  // the exec closed the pipe: hwinfod runs
  // A failed child exits right after reporting; waiting here records its status so that Running
  // and Diagnostics see it ended.
  WaitForExit(std::chrono::seconds(5));
  if (n != sizeof failure) return "the child failed before it could report why";
  return std::string(StepName(failure.step)) + ": " + strerror(failure.error);
}

// A pid can be reaped only once, so the status is kept and, once set, alone answers false; pid_ at
// or below zero means never started or fork failed.
bool HwinfodProcess::Running() {
  if (pid_ <= 0 || wait_status_) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    wait_status_ = status;
    return false;
  }
  return true;
}

bool HwinfodProcess::WaitUntilServing(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (Running()) {
    if (AcceptsConnection()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Returns the kept status; nullopt when the bound passes or when no child was ever started.
std::optional<int> HwinfodProcess::WaitForExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return wait_status_;
}

// Only a child not yet reaped is signalled, so the pid cannot be one the kernel has since reused.
void HwinfodProcess::Signal(int signal_number) {
  if (Running()) kill(pid_, signal_number);
}

// Also true when the child had already ended, since WaitForExit then returns the kept status at
// once.
bool HwinfodProcess::Stop(std::chrono::milliseconds bound) {
  Signal(SIGTERM);
  return WaitForExit(bound).has_value();
}

std::string HwinfodProcess::Console() const {
  return stdout_fd_ < 0 ? "" : ReadAll(stdout_fd_);
}

// Calls no waitpid, so "still running" can also mean a child that ended but has not yet been
// reaped.
std::string HwinfodProcess::Diagnostics() const {
  std::string text = "hwinfod ";
  text += wait_status_ ? DescribeWaitStatus(*wait_status_) : "still running";
  text += "; standard output:\n" + Console();
  text += "\nstandard error:\n" + (stderr_fd_ < 0 ? std::string() : ReadAll(stderr_fd_));
  return text;
}

}  // namespace e2e
