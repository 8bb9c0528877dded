/*
 * Runs the built hwinfod as a forked child for tests. Prepare writes the fixtures into a fresh
 * temporary directory and opens the descriptors the child inherits. Spawn builds argv, the
 * environment and a ChildPlan, then forks; in the child, RunChild enters a mount namespace, binds
 * the fixtures over /etc and /proc/cpuinfo, places descriptors and executes the program. A
 * close-on-exec report pipe tells Spawn whether the exec happened: end of file means it did, and
 * any text names the step that failed. Running caches the wait status once the child is reaped,
 * and the waiting, signalling and diagnostic methods all go through it.
 */
#include "tests/support/hwinfod.h"

#include <arpa/inet.h>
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

extern char** environ;

#ifndef HWINFO_TARGET_EMULATOR
// An empty definition makes TargetCommandLine yield the program path alone and
// TargetRunsUnderEmulator false.
#define HWINFO_TARGET_EMULATOR ""
#endif

namespace support {
namespace {

// What the child does between fork and exec, prepared before the fork: a
// child of a threaded process may only make system calls there.
struct ChildPlan {
  pid_t parent;
  const char* etc;
  const char* cpuinfo;
  int output_fd;  // -1: close standard output
  int stderr_fd;
  bool close_standard_input;
  bool limit_open_files;
  rlimit open_files;
  char* const* argv;
  char* const* envp;
  // Not closed by the child; when it is 3 or above, close_range only marks it close-on-exec, so
  // the program keeps just the copy at 3.
  int activated_fd;         // put at descriptor 3; -1: none
  // Points into a string in Spawn's vector, which the forked child sees as its own copy, so
  // writing there changes only the child's environment.
  char* listen_pid_digits;  // room for the child's pid in envp; null: none
  int report_fd;
};

// Writes `pid` in decimal into `digits` (room for 20) and ends it; the child
// of a threaded process may not call snprintf.
void FormatPid(pid_t pid, char* digits) {
  // Twenty digits hold any 64-bit value. The do-while emits one digit even for 0, so 0 gives "0",
  // and 507 builds "705" backwards before the loop below reverses it.
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0);
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  digits[n] = '\0';
}

[[noreturn]] void Fail(const ChildPlan& plan, const char* step) {
  char text[256];
  // The message goes to the report pipe, where Spawn reads it as the failed step. Exit code 127
  // separates this from the program's own exits.
  int n = snprintf(text, sizeof text, "%s: %s", step, strerror(errno));
  ssize_t ignored = write(plan.report_fd, text, static_cast<size_t>(n));
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  // The kernel sends SIGKILL to the child when its parent goes, so a crashed test leaves no
  // hwinfod behind holding the port.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Fail(plan, "prctl(PR_SET_PDEATHSIG)");
  if (getppid() != plan.parent) _exit(127);  // the test died before the prctl
  if (unshare(CLONE_NEWNS) != 0) Fail(plan, "unshare(CLONE_NEWNS)");
  // Marking every mount below / private keeps the two bind mounts that follow inside this
  // namespace, so the host's /etc and /proc/cpuinfo stay untouched.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(plan, "mount / private");
  if (mount(plan.etc, "/etc", nullptr, MS_BIND, nullptr) != 0) Fail(plan, "bind mount over /etc");
  if (mount(plan.cpuinfo, "/proc/cpuinfo", nullptr, MS_BIND, nullptr) != 0) {
    Fail(plan, "bind mount over /proc/cpuinfo");
  }
  // Soft and hard limits are both set to the one value, so the program cannot raise its own limit
  // again.
  if (plan.limit_open_files && setrlimit(RLIMIT_NOFILE, &plan.open_files) != 0) Fail(plan, "setrlimit");
  // All the parent's descriptors are close-on-exec; dup2 clears that flag on descriptors 0 to 2,
  // so only these copies reach the program.
  if (dup2(plan.stderr_fd, STDERR_FILENO) < 0) Fail(plan, "redirect standard error");
  if (plan.output_fd >= 0) {
    if (dup2(plan.output_fd, STDOUT_FILENO) < 0) Fail(plan, "redirect standard output");
  } else {
    close(STDOUT_FILENO);
  }
  if (plan.close_standard_input) close(STDIN_FILENO);
  // Whatever else the test process holds stays out of the program, so that
  // its descriptors are its own.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) Fail(plan, "close_range");
  // dup2 clears close-on-exec on the copy (or, when the socket is 3 already,
  // fcntl does).
  if (plan.activated_fd >= 0) {
    if (plan.activated_fd == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(plan.activated_fd, 3) != 3) {
      Fail(plan, "activated socket at descriptor 3");
    }
  }
  // Runs after fork, because only here does getpid return the pid that execve keeps. For pid 4312
  // the entry reads "LISTEN_PID=4312" followed by a terminator, and the unused spaces after it are
  // never read.
  if (plan.listen_pid_digits) FormatPid(getpid(), plan.listen_pid_digits);
  // On success nothing after this runs, and the close-on-exec report pipe closes, which Spawn
  // reads as end of file.
  execve(plan.argv[0], plan.argv, plan.envp);
  Fail(plan, "execute hwinfod");
}

bool WriteFile(const std::string& path, const std::string& content) {
  // Truncates, so rewriting a fixture between calls replaces it. A failed open leaves the stream
  // bad, and the flush below then reports false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  off_t offset = 0;
  // pread starts at offset 0 and leaves the file offset alone. The child writes through a
  // descriptor that shares that offset, so its writes keep appending and each call returns
  // everything written so far.
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long StatusField(const std::string& status, const char* field) {
  // The colon keeps a field from matching another that starts with its name. strtol skips the
  // blanks after it, so "VmRSS:\t  1234 kB" yields 1234; a missing field, or an empty text from a
  // vanished process, yields -1.
  size_t at = status.find(std::string(field) + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + strlen(field) + 1, nullptr, 10);
}

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

std::vector<std::string> TargetCommandLine(const std::string& path) {
  std::vector<std::string> command;
  std::istringstream emulator(HWINFO_TARGET_EMULATOR);
  // Splits the definition on whitespace, so "/opt/emu -x" becomes two words placed before the
  // path.
  for (std::string word; emulator >> word;) command.push_back(word);
  command.push_back(path);
  return command;
}

bool TargetRunsUnderEmulator() {
  return HWINFO_TARGET_EMULATOR[0] != '\0';
}

std::vector<std::string> HwinfodCommandLine() {
  return TargetCommandLine(HWINFOD_PATH);
}

sockaddr_in ServiceAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  inet_pton(AF_INET, kServiceHost, &address.sin_addr);
  return address;
}

int ConnectToService() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = ServiceAddress();
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ServiceAcceptsConnection() {
  int fd = ConnectToService();
  if (fd < 0) return false;
  close(fd);
  return true;
}

Hwinfod::Hwinfod(HwinfodOptions options) : options_(std::move(options)) {}

Hwinfod::~Hwinfod() {
  if (Running()) {
    // SIGKILL cannot be caught, so the wait that follows ends. Retrying on EINTR makes sure the
    // child is reaped and leaves no zombie.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {output_fd_, child_output_fd_, stderr_fd_}) {
    if (fd >= 0) close(fd);
  }
  if (!directory_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failure here from throwing out of the destructor.
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::string Hwinfod::Prepare() {
  char pattern[] = "/tmp/hwinfod-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the created path.
  if (!mkdtemp(pattern)) return std::string("mkdtemp: ") + strerror(errno);
  directory_ = pattern;
  etc_ = directory_ + "/etc";
  std::error_code error;
  if (!std::filesystem::create_directory(etc_, error)) return "creating " + etc_ + ": " + error.message();
  if (options_.machine_id && !WriteFile(etc_ + "/machine-id", *options_.machine_id)) return "writing machine-id";
  cpuinfo_ = directory_ + "/cpuinfo";
  if (options_.cpuinfo_unopenable) {
    // Binding leaves a socket node at the path after the descriptor closes. The child bind-mounts
    // that node over /proc/cpuinfo, where opening it fails.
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
  stderr_fd_ = memfd_create("hwinfod-stderr", MFD_CLOEXEC);
  if (stderr_fd_ < 0) return std::string("memfd_create: ") + strerror(errno);
  switch (options_.output) {
    case Output::kMemoryFile:
      // The two descriptors share one open file. Console reads through output_fd_ with pread, and
      // the child writes through child_output_fd_.
      output_fd_ = memfd_create("hwinfod-stdout", MFD_CLOEXEC);
      child_output_fd_ = dup(output_fd_);
      break;
    case Output::kDevNull:
      child_output_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
    case Output::kPipe:
    case Output::kFullPipe: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe2: ") + strerror(errno);
      output_fd_ = ends[0];
      child_output_fd_ = ends[1];
      // Non-blocking so a test reading output_fd() never stalls while the program has written
      // nothing.
      fcntl(output_fd_, F_SETFL, O_NONBLOCK);
      if (options_.output == Output::kFullPipe) {
        fcntl(child_output_fd_, F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        // 4096-byte writes stop once less than a chunk of room is left, and single bytes then fill
        // the rest until EAGAIN. Restoring blocking mode makes the program's first write block
        // rather than fail.
        while (write(child_output_fd_, chunk.data(), chunk.size()) > 0) {
        }
        while (write(child_output_fd_, "x", 1) > 0) {
        }
        fcntl(child_output_fd_, F_SETFL, 0);
      }
      break;
    }
    case Output::kClosed:
      break;
  }
  // A failed memfd_create, dup or open leaves child_output_fd_ at -1. Only kClosed wants that,
  // since RunChild then closes standard output.
  if (options_.output != Output::kClosed && child_output_fd_ < 0) return "standard output for the child";
  return "";
}

::testing::AssertionResult Hwinfod::Spawn() {
  if (std::string error = Prepare(); !error.empty()) return ::testing::AssertionFailure() << error;
  std::vector<std::string> command = HwinfodCommandLine();
  std::vector<char*> argv;
  // The pointers point into `command`, which outlives the fork below.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The environment: the test's, with socket activation's variables when
  // asked (LISTEN_PID's digits are written by the child, once it knows its
  // pid).
  std::vector<std::string> activation_entries;
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // The test's own activation variables are dropped so the program sees only the ones added
    // below.
    if (options_.activation && (text.starts_with("LISTEN_PID=") || text.starts_with("LISTEN_FDS="))) continue;
    envp.push_back(*entry);
  }
  if (options_.activation) {
    activation_entries.push_back("LISTEN_FDS=" + options_.activation->listen_fds);
    // Twenty blanks leave room for the child to write its pid in place; with pid_of_program false,
    // LISTEN_PID names pid 1 instead.
    activation_entries.push_back(options_.activation->pid_of_program ? "LISTEN_PID=" + std::string(20, ' ')
                                                                     : std::string("LISTEN_PID=1"));
    for (std::string& entry : activation_entries) envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  // Taken only after both entries are pushed, since a growing vector moves its strings and would
  // leave an earlier pointer dangling. Index 1 is the LISTEN_PID entry.
  char* listen_pid_digits = options_.activation && options_.activation->pid_of_program
                                ? activation_entries[1].data() + strlen("LISTEN_PID=")
                                : nullptr;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe2: " << strerror(errno);
  const ChildPlan plan{
      .parent = getpid(),
      .etc = etc_.c_str(),
      .cpuinfo = cpuinfo_.c_str(),
      .output_fd = child_output_fd_,
      .stderr_fd = stderr_fd_,
      .close_standard_input = options_.close_standard_input,
      .limit_open_files = options_.open_file_limit.has_value(),
      .open_files = {options_.open_file_limit.value_or(0), options_.open_file_limit.value_or(0)},
      .argv = argv.data(),
      .envp = envp.data(),
      .activated_fd = options_.activation ? options_.activation->fd : -1,
      .listen_pid_digits = listen_pid_digits,
      .report_fd = report[1],
  };
  pid_ = fork();
  if (pid_ == 0) RunChild(plan);
  // The parent drops its write end, so the read below sees end of file as soon as the child's exec
  // closes the child's copy.
  close(report[1]);
  if (child_output_fd_ >= 0 && options_.output != Output::kMemoryFile) {
    close(child_output_fd_);  // the pipe must see its writer leave with the child
    child_output_fd_ = -1;
  }
  if (pid_ < 0) {
    close(report[0]);
    return ::testing::AssertionFailure() << "fork: " << strerror(errno);
  }
  char text[256];
  ssize_t n;
  do {
    n = read(report[0], text, sizeof text);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // A positive n is the text written by Fail, and a negative n is a failed read.
  if (n == 0) return ::testing::AssertionSuccess();  // the exec closed the pipe: hwinfod runs
  // The child is ending with 127 anyway, and this reaps it so Running reports it gone.
  WaitForExit(std::chrono::seconds(5));
  if (n < 0) return ::testing::AssertionFailure() << "the child failed before it could report why";
  return ::testing::AssertionFailure() << "starting hwinfod: " << std::string(text, static_cast<size_t>(n));
}

::testing::AssertionResult Hwinfod::Start() {
  if (::testing::AssertionResult spawned = Spawn(); !spawned) return spawned;
  if (!WaitUntilServing(std::chrono::seconds(10))) {
    return ::testing::AssertionFailure() << "hwinfod does not accept on 127.0.0.1:50051; " << Diagnostics();
  }
  return ::testing::AssertionSuccess();
}

bool Hwinfod::Running() {
  // pid_ at or below 0 covers never spawned and a failed fork. A stored status stops a second
  // waitpid on a pid already reaped.
  if (pid_ <= 0 || wait_status_) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    wait_status_ = status;
    return false;
  }
  return true;
}

bool Hwinfod::WaitUntilServing(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (Running()) {
    // Each pass tries a connection before it checks the deadline, so even a zero bound makes one
    // attempt. A child that exits ends the loop through Running.
    if (ServiceAcceptsConnection()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::optional<int> Hwinfod::WaitForExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Holds nullopt when no child was ever started, because Running is false at once.
  return wait_status_;
}

void Hwinfod::Signal(int signal_number) {
  // Checking Running first keeps the signal from reaching a reaped pid that another process may
  // now hold.
  if (Running()) kill(pid_, signal_number);
}

::testing::AssertionResult Hwinfod::Stop(std::chrono::milliseconds bound) {
  Signal(SIGTERM);
  if (!WaitForExit(bound)) return ::testing::AssertionFailure() << "hwinfod ignores SIGTERM; " << Diagnostics();
  return ::testing::AssertionSuccess();
}

std::string Hwinfod::Console() const {
  if (options_.output != Output::kMemoryFile || output_fd_ < 0) return "";
  return ReadAll(output_fd_);
}

std::string Hwinfod::Diagnostics() const {
  std::string text = "hwinfod ";
  text += wait_status_ ? DescribeWaitStatus(*wait_status_) : "still running";
  text += "; standard output:\n" + Console();
  text += "\nstandard error:\n" + (stderr_fd_ < 0 ? std::string() : ReadAll(stderr_fd_));
  return text;
}

MemoryFigures Hwinfod::Memory() const {
  std::string status = ReadProcFile(pid_, "status");
  // Once the child is gone the status text is empty and both figures are -1.
  return {StatusField(status, "VmRSS"), StatusField(status, "VmHWM")};
}

int Hwinfod::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

long Hwinfod::CpuTicks() const {
  std::string stat = ReadProcFile(pid_, "stat");
  // The name in parentheses may itself hold blanks or ')', so the last ')' marks its end; skipping
  // two characters passes ") ".
  size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13, then utime and stime.
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Counting starts at 3, the state field, so with "S 1 2 ..." the 12th and 13th words after the
  // name are fields 14 and 15, utime and stime.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace support
