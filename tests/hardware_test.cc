// The hardware probes against small fixtures: the /proc/cpuinfo scanner fed
// directly, and GetMachineId with a fixture mounted over /etc/machine-id in
// a private mount namespace (needs root; skipped otherwise).
#include "server/hardware/hardware.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/stdout_capture.h"

namespace hardware {
namespace {

// The fixture lives in an anonymous memory file, rewound so the scanner reads from the start; the
// caller closes the descriptor.
int MemoryFile(const std::string& content) {
  int fd = memfd_create("fixture", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// name labels the case, cpuinfo is the scanner's input, and value and console are its expected
// return value and stdout.
struct ScanCase {
  const char* name;
  std::string cpuinfo;
  std::string value;
  std::string console;
};

std::vector<ScanCase> ScanCases() {
  // "Serial\t\t: 00000000abcd\n" is 23 bytes long.
  const std::string line65536 = std::string(65536 - 23, 'x') + "Serial\t\t: 00000000abcd\n";
  // Both lines end in the 23-byte Serial text, so line65536 is exactly 65536 bytes with its
  // newline and line65537 is one byte longer.
  const std::string line65537 = std::string(65537 - 23, 'x') + "Serial\t\t: 00000000abcd\n";
  // A line of 65536 bytes with its newline is still scanned, while one more byte ends the scan and
  // keeps the value found before it ("early", never "late"). A last line without a newline passes
  // at 65535 bytes and is refused at 65536.
  return {
      {"tabs_before_colon", "processor\t: 0\nSerial\t\t: 100000003b9a1f4d\n", "100000003b9a1f4d", ""},
      {"later_line_wins", "Serial : aaaa\nmodel : x\nSerial : bbbb\n", "bbbb", ""},
      {"two_colons", "Serial : ab:cd\n", "ab", "Unexpected format\n"},
      {"no_colon_keeps_value", "Serial : aaaa\nSerial 1234\n", "aaaa", "Unexpected format\n"},
      {"no_colon_only_line", "Serial 1234\n", "", "Unexpected format\n"},
      {"ends_at_colon", "Serial : aaaa\nSerial:\nmodel : y\n", "", ""},
      {"small_letters_ignored", "serial : aaaa\n", "", ""},
      {"inside_longer_word", "SerialNumber : cafe\n", "cafe", ""},
      {"unicode_space_trimmed", "Serial :\xC2\xA0\xE3\x80\x80 be ef\xE2\x80\x8A\t\v\f\n", "be ef", ""},
      {"invalid_utf8_not_trimmed", "Serial : \xE2\x80 ab \xE2\x80\n", "\xE2\x80 ab \xE2\x80", ""},
      {"carriage_return", "Serial : 1234\r\n", "1234", ""},
      {"last_line_without_newline", "model : x\nSerial : 5678", "5678", ""},
      {"no_matching_line", "processor : 0\nmodel : x\n", "", ""},
      {"empty_file", "", "", ""},
      {"line_of_65536_bytes", line65536, "00000000abcd", ""},
      {"line_of_65537_bytes", "Serial : early\n" + line65537 + "Serial : late\n", "early",
       "read file error: line longer than 65536 bytes\n"},
      {"last_line_of_65535_without_newline", "Serial : early\n" + line65536.substr(0, 65535), "00000000abcd", ""},
      {"last_line_of_65536_without_newline", "Serial : early\n" + line65536.substr(0, 65535) + " ", "early",
       "read file error: line longer than 65536 bytes\n"},
      {"long_line_before_serial", std::string(200000, 'y') + "\nSerial : 1\n", "",
       "read file error: line longer than 65536 bytes\n"},
      {"long_lines_below_limit", std::string(65000, 'y') + "\n" + std::string(65000, 'z') + "\nSerial : 9\n", "9", ""},
  };
}

// gtest names a case by this instead of dumping strings of many kilobytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanSerialNumberTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanSerialNumberTest, ValueAndConsole) {
  const ScanCase& c = GetParam();
  int fd = MemoryFile(c.cpuinfo);
  // The capture spans only the scan, so only the scanner's own output is compared.
  StdoutCapture capture;
  std::string value = ScanSerialNumber(fd);
  std::string console = capture.Take();
  close(fd);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(console, c.console);
}

// Test names come from the case names, which must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ScanSerialNumberTest, ::testing::ValuesIn(ScanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanSerialNumber, ReadErrorKeepsNothingAndSaysSo) {
  // Opening "/" succeeds but reading it fails with EISDIR, which drives the scanner's read-error
  // path.
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  StdoutCapture capture;
  EXPECT_EQ(ScanSerialNumber(fd), "");
  EXPECT_EQ(capture.Take(), "read file error: Is a directory\n");
  close(fd);
}

// Runs `probe` in a child process with a private mount namespace, after
// `prepare` (run in the child) has put the fixture in place, and returns the
// child's value, status and console output as "value|status|console". A
// probe that blocks is ended after a few seconds and fails the test.
std::string ProbeInChild(const std::function<bool()>& prepare, ProbeResult (*probe)()) {
  // The child inherits this descriptor across fork and writes its report into it; the parent reads
  // it at offset 0 after waitpid.
  int out = memfd_create("result", 0);
  pid_t child = fork();
  if (child == 0) {
    // If the probe blocks, the default SIGALRM action kills the child, and the status check below
    // fails the test.
    alarm(5);
    // A private mount tree keeps the fixture mounts inside the child's namespace; exit codes 2, 3
    // and 5 tell which step failed.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    if (!prepare()) _exit(3);
    StdoutCapture capture;
    ProbeResult result = probe();
    std::string status = result.status.ok() ? "ok"
                                            : std::string(base::StatusCodeName(result.status.code())) + " " +
                                                  std::string(result.status.message());
    std::string report = result.value + "|" + status + "|" + capture.Take();
    if (write(out, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(5);
    // _exit skips the exit handlers and the test framework state inherited from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::string report(1 << 20, '\0');
  // At most 1 MiB is read; a failed pread gives an empty report through the max with 0.
  report.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(out, report.data(), report.size(), 0))));
  close(out);
  return report;
}

// `fixture` bound over `path` (or, when `fixture` is null, a tmpfs over the
// directory of `path`, so that the file is missing).
std::string ProbeInNamespace(const char* path, const std::string* fixture, ProbeResult (*probe)()) {
  char dir_template[] = "/tmp/hwinfo-fixture-XXXXXX";
  // The fixture file is written before fork so the child can bind it, and it is removed after the
  // child has exited.
  std::string dir = mkdtemp(dir_template);
  std::string fixture_path = dir + "/file";
  if (fixture) {
    int fd = open(fixture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, fixture->data(), fixture->size()), static_cast<ssize_t>(fixture->size()));
    close(fd);
  }
  std::string report = ProbeInChild(
      [&] {
        if (fixture) return mount(fixture_path.c_str(), path, nullptr, MS_BIND, nullptr) == 0;
        // "/etc/machine-id" gives "/etc"; a tmpfs over that directory hides every file in it.
        std::string parent = std::string(path).substr(0, std::string(path).rfind('/'));
        return mount("tmpfs", parent.c_str(), "tmpfs", 0, nullptr) == 0;
      },
      probe);
  unlink(fixture_path.c_str());
  rmdir(dir.c_str());
  return report;
}

// The kinds of node a fixture may put at a probe's path.
enum class Node { kFifo, kDirectory, kSymlinkToFile, kFile };

// A tmpfs over the directory of `path` holding `node` at `path` (a symlink
// points to a regular file holding `content` beside it).
std::string ProbeNode(const char* path, Node node, const std::string& content, ProbeResult (*probe)()) {
  return ProbeInChild(
      [&] {
        std::string parent = std::string(path).substr(0, std::string(path).rfind('/'));
        if (mount("tmpfs", parent.c_str(), "tmpfs", 0, nullptr) != 0) return false;
        auto write_file = [&](const std::string& file) {
          int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          bool written = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
          close(fd);
          return written;
        };
        // Each case returns false on failure, so the child exits with code 3.
        switch (node) {
          case Node::kFifo:
            return mkfifo(path, 0644) == 0;
          case Node::kDirectory:
            return mkdir(path, 0755) == 0;
          case Node::kSymlinkToFile:
            return write_file(parent + "/real-file") && symlink((parent + "/real-file").c_str(), path) == 0;
          case Node::kFile:
            return write_file(path);
        }
        return false;
      },
      probe);
}

// The probes read fixed paths: a fixture takes their place only in a mount
// namespace of the test's, which needs root.
class ProbeInNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mounting in a new namespace needs root, so other users skip these tests.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts fixtures in a private mount namespace";
  }
};
class GetMachineId : public ProbeInNamespaceTest {};
class GetCpuSerialNumber : public ProbeInNamespaceTest {};

TEST_F(GetMachineId, ReturnsFileBytesUnchanged) {
  const std::string id = "0123456789abcdef0123456789abcdef\n";
  // The report is value, then status, then console, where the probe's "is called" line comes
  // first.
  EXPECT_EQ(ProbeInNamespace("/etc/machine-id", &id, hardware::GetMachineId), id + "|ok|GetMachineId() is called\n");
}

TEST_F(GetMachineId, EmptyFileIsNoError) {
  const std::string empty;
  EXPECT_EQ(ProbeInNamespace("/etc/machine-id", &empty, hardware::GetMachineId), "|ok|GetMachineId() is called\n");
}

TEST_F(GetMachineId, MissingFileIsAnOpenError) {
  EXPECT_EQ(ProbeInNamespace("/etc/machine-id", nullptr, hardware::GetMachineId),
            "|NOT_FOUND /etc/machine-id: No such file or directory|GetMachineId() is called\n"
            "open file error: /etc/machine-id: No such file or directory\n");
}

// Nothing at the probe's path can block it, and only a regular file is read.
TEST_F(GetMachineId, AFifoIsRefusedWithoutWaitingForAWriter) {
  // A probe that opened the FIFO for reading would wait for a writer until the alarm kills the
  // child; the expected report is an immediate refusal.
  EXPECT_EQ(ProbeNode("/etc/machine-id", Node::kFifo, "", hardware::GetMachineId),
            "|UNAVAILABLE /etc/machine-id: not a regular file|GetMachineId() is called\n"
            "open file error: /etc/machine-id: not a regular file\n");
}

TEST_F(GetMachineId, ADirectoryIsAnOpenError) {
  EXPECT_EQ(ProbeNode("/etc/machine-id", Node::kDirectory, "", hardware::GetMachineId),
            "|UNAVAILABLE /etc/machine-id: Is a directory|GetMachineId() is called\n"
            "open file error: /etc/machine-id: Is a directory\n");
}

TEST_F(GetMachineId, ASymlinkToARegularFileIsFollowed) {
  const std::string id = "0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(ProbeNode("/etc/machine-id", Node::kSymlinkToFile, id, hardware::GetMachineId),
            id + "|ok|GetMachineId() is called\n");
}

TEST_F(GetMachineId, IsReadUpToItsBoundAndRefusedBeyond) {
  // A file of exactly kMaxMachineIdBytes is returned whole; one byte more yields an empty value
  // and an UNAVAILABLE status.
  const std::string at_bound(kMaxMachineIdBytes, 'a');
  EXPECT_EQ(ProbeNode("/etc/machine-id", Node::kFile, at_bound, hardware::GetMachineId),
            at_bound + "|ok|GetMachineId() is called\n");
  EXPECT_EQ(ProbeNode("/etc/machine-id", Node::kFile, at_bound + "a", hardware::GetMachineId),
            "|UNAVAILABLE /etc/machine-id: longer than 65536 bytes|GetMachineId() is called\n"
            "read file error: /etc/machine-id: longer than 65536 bytes\n");
}

TEST_F(GetCpuSerialNumber, AFifoIsRefusedWithoutWaitingForAWriter) {
  EXPECT_EQ(ProbeNode("/proc/cpuinfo", Node::kFifo, "", hardware::GetCpuSerialNumber),
            "|UNAVAILABLE /proc/cpuinfo: not a regular file|GetCpuSerialNumber() is called\n"
            "open file error: /proc/cpuinfo: not a regular file\n");
}

// procfs shows its files as regular files of size 0; the kernel's own
// /proc/cpuinfo is read (it may hold no Serial line).
TEST(GetCpuSerialNumberOfThisHost, ReadsTheKernelsOwnFile) {
  // Runs in the test process against the real file, so no root is needed; it asks only for an ok
  // status and no "error" on the console.
  StdoutCapture capture;
  ProbeResult result = hardware::GetCpuSerialNumber();
  EXPECT_TRUE(result.status.ok()) << result.status.message();
  EXPECT_EQ(capture.Take().find("error"), std::string::npos);
}

TEST_F(GetCpuSerialNumber, ReadsProcCpuinfo) {
  // The same input as the tabs_before_colon scan case, here read through the probe's real path.
  const std::string cpuinfo = "processor\t: 0\nSerial\t\t: 100000003b9a1f4d\n";
  EXPECT_EQ(ProbeInNamespace("/proc/cpuinfo", &cpuinfo, hardware::GetCpuSerialNumber),
            "100000003b9a1f4d|ok|GetCpuSerialNumber() is called\n");
}

}  // namespace
}  // namespace hardware
