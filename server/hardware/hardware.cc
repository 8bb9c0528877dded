#include "server/hardware/hardware.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "server/console.h"

namespace hardware {
namespace {

constexpr char kMachineIdPath[] = "/etc/machine-id";
constexpr char kCpuInfoPath[] = "/proc/cpuinfo";

// Closes a descriptor on every way out of the scope that opened it.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// The probe's status for `error`, the errno of a failed open or read of
// `path`; its message is what the console line shows after the label.
base::Status FileError(const char* path, int error) {
  base::StatusCode code = base::StatusCode::kUnavailable;
  if (error == ENOENT) code = base::StatusCode::kNotFound;
  if (error == EACCES || error == EPERM) code = base::StatusCode::kPermissionDenied;
  std::string message = path;
  message += ": ";
  message += std::error_code(error, std::generic_category()).message();
  return base::Status(code, std::move(message));
}

// read(2), retried when a signal interrupts it.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Sets the result's status from errno and prints it.
void Fail(const char* path, ProbeResult* result) {
  result->status = FileError(path, errno);
  console::WriteLine("open file error:", result->status.message());
}

// Opens `path` for reading if it is a regular file, or fails with its
// console line. Non-blocking, so that a FIFO put in its place cannot hold
// the loop in open or read; the probes then refuse it, as any node that is
// not a regular file (procfs's own files are regular, of size 0). A symlink
// to a regular file is followed.
int OpenRegularFile(const char* path, ProbeResult* result) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(path, result);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    Fail(path, result);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;  // the line a directory has always had
      Fail(path, result);
    } else {
      result->status = base::Status(base::StatusCode::kUnavailable, std::string(path) + ": not a regular file");
      console::WriteLine("open file error:", result->status.message());
    }
    return -1;
  }
  return fd;
}

// The UTF-8 encodings of every code point that Unicode counts as white space.
constexpr std::string_view kSpaces[] = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Since UTF-8 is self-synchronising, matching a whole encoding at either end
// is the same as decoding the first or last code point there.
size_t LeadingSpace(std::string_view s) {
  for (std::string_view space : kSpaces) {
    if (s.starts_with(space)) return space.size();
  }
  return 0;
}

size_t TrailingSpace(std::string_view s) {
  for (std::string_view space : kSpaces) {
    if (s.ends_with(space)) return space.size();
  }
  return 0;
}

// Applies one line to the value found so far.
void ScanLine(std::string_view line, std::string* value) {
  if (line.find("Serial") == std::string_view::npos) return;
  size_t first = line.find(':');
  if (first == std::string_view::npos) {  // one part: the value stays
    console::WriteLine("Unexpected format");
    return;
  }
  size_t second = line.find(':', first + 1);
  if (second != std::string_view::npos) console::WriteLine("Unexpected format");
  std::string_view part =
      line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  *value = TrimUnicodeSpace(part);
}

}  // namespace

std::string_view TrimUnicodeSpace(std::string_view s) {
  while (size_t n = LeadingSpace(s)) s.remove_prefix(n);
  while (size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string ScanSerialNumber(int fd) {
  // One line must fit the buffer whole; a line that fills it without ending
  // is too long, even if the file ends right after it.
  auto buffer = std::make_unique_for_overwrite<char[]>(kMaxLineBytes);
  size_t filled = 0;
  std::string value;
  for (;;) {
    ssize_t n = ReadSome(fd, buffer.get() + filled, kMaxLineBytes - filled);
    if (n < 0) {
      console::WriteLine("read file error:", std::error_code(errno, std::generic_category()).message());
      return value;
    }
    if (n == 0) {  // end of file: a last line without newline still counts
      if (filled > 0) ScanLine(std::string_view(buffer.get(), filled), &value);
      return value;
    }
    filled += static_cast<size_t>(n);
    std::string_view pending(buffer.get(), filled);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string_view::npos; start = end + 1) {
      std::string_view line = pending.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      ScanLine(line, &value);
    }
    if (start == 0 && filled == kMaxLineBytes) {
      console::WriteLine("read file error:", "line longer than 65536 bytes");
      return value;
    }
    filled -= start;
    memmove(buffer.get(), buffer.get() + start, filled);
  }
}

ProbeResult GetMachineId() {
  console::WriteLine("GetMachineId() is called");
  ProbeResult result;
  int fd = OpenRegularFile(kMachineIdPath, &result);
  if (fd < 0) return result;
  FileCloser closer(fd);
  // A machine id is 33 bytes; the buffer grows only for an unusual file.
  char chunk[256];
  for (;;) {
    ssize_t n = ReadSome(fd, chunk, sizeof chunk);
    if (n < 0) {
      Fail(kMachineIdPath, &result);
      result.value.clear();
      return result;
    }
    if (n == 0) return result;
    result.value.append(chunk, static_cast<size_t>(n));
    if (result.value.size() > kMaxMachineIdBytes) {
      result.value.clear();
      result.status = base::Status(base::StatusCode::kUnavailable, std::string(kMachineIdPath) + ": longer than " +
                                                                       std::to_string(kMaxMachineIdBytes) + " bytes");
      console::WriteLine("read file error:", result.status.message());
      return result;
    }
  }
}

ProbeResult GetCpuSerialNumber() {
  console::WriteLine("GetCpuSerialNumber() is called");
  ProbeResult result;
  int fd = OpenRegularFile(kCpuInfoPath, &result);
  if (fd < 0) return result;
  FileCloser closer(fd);
  result.value = ScanSerialNumber(fd);
  return result;
}

}  // namespace hardware
