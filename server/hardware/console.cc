#include "server/hardware/console.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

namespace hardware {
namespace {

// One writev(2) keeps the line whole without copying its parts together.
// A pipe writes up to PIPE_BUF bytes atomically, and every fixed line is far
// shorter; a short write of a longer line is finished rather than dropped.
void WriteAll(iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = writev(STDOUT_FILENO, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // closed or broken standard output: the line is dropped
    }
    while (count > 0 && static_cast<size_t>(n) >= parts->iov_len) {
      n -= static_cast<ssize_t>(parts->iov_len);
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + n;
      parts->iov_len -= static_cast<size_t>(n);
    }
  }
}

iovec Part(std::string_view s) {
  return iovec{const_cast<char*>(s.data()), s.size()};
}

}  // namespace

void WriteConsoleLine(std::string_view text) {
  iovec parts[] = {Part(text), Part("\n")};
  WriteAll(parts, 2);
}

void WriteConsoleLine(std::string_view label, std::string_view detail) {
  iovec parts[] = {Part(label), Part(" "), Part(detail), Part("\n")};
  WriteAll(parts, 4);
}

}  // namespace hardware
