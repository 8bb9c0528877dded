/*
 * Runs the built hwinfod as a child in its own mount namespace, with the test's directory bound
 * over /etc and the test's file over /proc/cpuinfo, and then reads its console and its /proc
 * figures. Start first calls Prepare to make a temporary directory with the fixtures and the
 * child's standard output, then forks; the child follows a ChildPlan built before the fork and
 * reports any failing step through a close-on-exec pipe, which a successful exec closes unwritten.
 * Start then polls the service port until it accepts, the child ends or 10 s pass. Running reaps
 * the child once and remembers that it did, and the destructor kills the child, closes descriptors
 * and removes the directory.
 */
#include "tests/hardening/daemon.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The program receives the test's environment unchanged.
extern char** environ;

namespace hardening {
namespace {

// What the child does between fork and exec, prepared before the fork: a
// child of a threaded process may only make system calls there.
struct ChildPlan {
  // Compared after PR_SET_PDEATHSIG: if the parent died before that call, the child exits instead
  // of running unwatched.
  pid_t parent;
  const char* etc;
  const char* cpuinfo;
  int output_fd;  // -1: close standard output
  bool close_standard_input;
  bool limit_open_files;
  // Used as both the soft and the hard limit.
  rlimit open_files;
  // The report pipe's writing end; being close-on-exec, it leaves the parent reading end-of-file
  // once exec succeeds.
  int report_fd;
};

// Sends the step and errno text to the parent in one write and exits with 127 without running
// atexit handlers.
[[noreturn]] void Fail(const ChildPlan& plan, const char* step) {
  char text[256];
  int n = snprintf(text, sizeof text, "%s: %s", step, strerror(errno));
  ssize_t ignored = write(plan.report_fd, text, static_cast<size_t>(n));
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  // The child gets SIGKILL when its parent dies, so a test that crashes leaves no service holding
  // the port.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Fail(plan, "prctl");
  if (getppid() != plan.parent) _exit(127);
  // The mounts below are seen only by the child and the program it becomes.
  if (unshare(CLONE_NEWNS) != 0) Fail(plan, "unshare(CLONE_NEWNS)");
  // Making / recursively private keeps the bind mounts below from propagating to the host's
  // namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(plan, "mount / private");
  if (mount(plan.etc, "/etc", nullptr, MS_BIND, nullptr) != 0) Fail(plan, "bind over /etc");
  if (mount(plan.cpuinfo, "/proc/cpuinfo", nullptr, MS_BIND, nullptr) != 0) Fail(plan, "bind over /proc/cpuinfo");
  // Set before exec, so the program starts under the limit.
  if (plan.limit_open_files && setrlimit(RLIMIT_NOFILE, &plan.open_files) != 0) Fail(plan, "setrlimit");
  if (plan.output_fd >= 0) {
    if (dup2(plan.output_fd, STDOUT_FILENO) < 0) Fail(plan, "dup2 standard output");
  } else {
    close(STDOUT_FILENO);
  }
  if (plan.close_standard_input) close(STDIN_FILENO);
  // Whatever else the test process holds stays out of the program, so that
  // its descriptors are its own.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) Fail(plan, "close_range");
  // HWINFO_TARGET_EMULATOR: the target's emulator and its arguments in a
  // cross build, nothing in a native one.
  const char* const argv[] = {HWINFO_TARGET_EMULATOR HWINFOD_PATH, nullptr};
  // On success this never returns, and exec closes the report pipe.
  execve(argv[0], const_cast<char* const*>(argv), environ);
  Fail(plan, "execve " HWINFOD_PATH);
}

bool AcceptsConnection() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // flush returns the stream, which converts to true only if every write succeeded.
  return static_cast<bool>(out.flush());
}

// Gives empty text if the process or the file is gone.
std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds "Name:" in /proc status text and parses the number after it, with strtol skipping the
// blanks; for "VmRSS:\t  1234 kB" it gives 1234, and -1 when the field is missing.
long StatusField(const std::string& status, const char* field) {
  size_t at = status.find(std::string(field) + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + strlen(field) + 1, nullptr, 10);
}

}  // namespace

Daemon::Daemon(DaemonOptions options) : options_(std::move(options)) {}

Daemon::~Daemon() {
  if (Running()) {
    // SIGKILL cannot be caught; waitpid then reaps the child, retrying while a signal interrupts
    // it.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_fd_ >= 0) close(output_fd_);
  if (child_output_fd_ >= 0) close(child_output_fd_);
  if (!directory_.empty()) {
    // Errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::string Daemon::Prepare() {
  // mkdtemp replaces the X's with a unique name and creates the directory.
  char pattern[] = "/tmp/hwinfod-hardening-XXXXXX";
  if (!mkdtemp(pattern)) return std::string("mkdtemp: ") + strerror(errno);
  directory_ = pattern;
  etc_ = directory_ + "/etc";
  std::filesystem::create_directory(etc_);
  // With machine_id unset the directory simply has no machine-id file.
  if (options_.machine_id && !WriteFile(etc_ + "/machine-id", *options_.machine_id)) return "writing machine-id";
  cpuinfo_ = directory_ + "/cpuinfo";
  if (options_.cpuinfo_unopenable) {
    // Binding an AF_UNIX socket creates a socket node at the path; the node stays after the socket
    // is closed, and opening it as a file fails.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, cpuinfo_.c_str(), sizeof address.sun_path - 1);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!bound) return std::string("bind a socket node: ") + strerror(errno);
  } else if (!WriteFile(cpuinfo_, options_.cpuinfo)) {
    return "writing cpuinfo";
  }
  switch (options_.output) {
    case Output::kMemoryFile:
      // The test and the child share this one memory file, read back later with pread.
      output_fd_ = memfd_create("hwinfod-stdout", MFD_CLOEXEC);
      // A separate descriptor for the child, so it can be closed without losing the test's own.
      child_output_fd_ = dup(output_fd_);
      break;
    case Output::kDevNull:
      child_output_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
    case Output::kPipe: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe2: ") + strerror(errno);
      output_fd_ = ends[0];
      child_output_fd_ = ends[1];
      // The test's reading end does not block when the pipe is empty.
      fcntl(output_fd_, F_SETFL, O_NONBLOCK);
      break;
    }
    case Output::kClosed:
      break;
  }
  // A failed memfd_create, dup or open leaves child_output_fd_ at -1; only kClosed needs no
  // descriptor.
  if (options_.output != Output::kClosed && child_output_fd_ < 0) return "standard output for the child";
  return "";
}

::testing::AssertionResult Daemon::Start() {
  if (std::string error = Prepare(); !error.empty()) return ::testing::AssertionFailure() << error;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe2: " << strerror(errno);
  // Every value is computed before the fork, since the child may only make system calls; the
  // pointers refer to strings the child's copy of memory still holds.
  ChildPlan plan{
      .parent = getpid(),
      .etc = etc_.c_str(),
      .cpuinfo = cpuinfo_.c_str(),
      .output_fd = child_output_fd_,
      .close_standard_input = options_.close_standard_input,
      .limit_open_files = options_.open_file_limit.has_value(),
      .open_files = {options_.open_file_limit.value_or(0), options_.open_file_limit.value_or(0)},
      .report_fd = report[1],
  };
  pid_ = fork();
  if (pid_ == 0) RunChild(plan);
  // With the parent's writing end closed, the read below sees end-of-file once exec closes the
  // child's copy.
  close(report[1]);
  // For kMemoryFile the duplicate stays open; for /dev/null and pipes the parent's copy goes.
  if (child_output_fd_ >= 0 && options_.output != Output::kMemoryFile) {
    close(child_output_fd_);  // the pipe must see its writer leave with the child
    child_output_fd_ = -1;
  }
  // On a failed fork the report pipe's reading end is still released before the failure is
  // returned.
  if (pid_ < 0) {
    close(report[0]);
    return ::testing::AssertionFailure() << "fork: " << strerror(errno);
  }
  char text[256];
  ssize_t n;
  // Blocks until the child writes a failure or exec closes the pipe: n > 0 carries the failure
  // text, 0 means exec succeeded.
  do {
    n = read(report[0], text, sizeof text);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) return ::testing::AssertionFailure() << "starting hwinfod: " << std::string(text, static_cast<size_t>(n));

  // Polls every 5 ms for up to 10 s, stopping early if the child ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Running()) {
    if (AcceptsConnection()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionFailure() << "hwinfod does not accept on 127.0.0.1:50051"
                                       << (Running() ? "" : " (it ended)") << "; console: " << Console();
}

bool Daemon::Running() {
  // Once reaped, the child is never waited for again, since its pid could then belong to another
  // process.
  if (pid_ <= 0 || exited_) return false;
  int status;
  // WNOHANG returns 0 while the child runs; the status itself is dropped.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    return false;
  }
  return true;
}

std::string Daemon::Console() const {
  // Only kMemoryFile keeps output that can be read back.
  if (options_.output != Output::kMemoryFile || output_fd_ < 0) return "";
  std::string text;
  char buffer[8192];
  off_t offset = 0;
  // pread from increasing offsets reads the whole file without moving the shared file offset that
  // the child's writes use.
  for (ssize_t n; (n = pread(output_fd_, buffer, sizeof buffer, offset)) > 0; offset += n) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

MemoryFigures Daemon::Memory() const {
  std::string status = ReadProcFile(pid_, "status");
  // Both values are in kB; -1 marks a field not found.
  return {StatusField(status, "VmRSS"), StatusField(status, "VmHWM")};
}

int Daemon::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  // Counts entries of /proc/<pid>/fd; an error opening or reading the directory stops the count at
  // what was seen.
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

long Daemon::CpuTicks() const {
  std::string stat = ReadProcFile(pid_, "stat");
  // The name in parentheses may contain spaces or ')', so parsing starts after the last ')'.
  size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13, then utime and stime.
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 are utime and stime; for example, 120 and 30 give 150 ticks.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace hardening
