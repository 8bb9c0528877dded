// The /proc/cpuinfo scanner on a memory file holding the input, with what
// every value it returns must satisfy: no line break, no colon, nothing
// trimmable at either end, and nothing at all unless a line holds "Serial".
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/standard_output.h"
#include "server/hardware/hardware.h"

namespace {

int MemoryFile() {
  fuzz::DiscardStandardOutput();
  int fd = memfd_create("cpuinfo", MFD_CLOEXEC);
  CHECK(fd >= 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = MemoryFile();
  CHECK(ftruncate(fd, 0) == 0);
  CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  CHECK(lseek(fd, 0, SEEK_SET) == 0);

  std::string value = hardware::ScanSerialNumber(fd);

  CHECK(value.find('\n') == std::string::npos);
  CHECK(value.find(':') == std::string::npos);
  CHECK(hardware::TrimUnicodeSpace(value) == value);
  if (!value.empty()) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CHECK(input.find("Serial") != std::string_view::npos);
    CHECK(input.find(value) != std::string_view::npos);
  }
  return 0;
}
