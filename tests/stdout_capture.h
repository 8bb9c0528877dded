// Captures what the code under test writes to standard output (fd 1),
// console lines included, into a memory file. Not thread-safe: one
// capture at a time per process.
#ifndef HWINFO_TESTS_STDOUT_CAPTURE_H_
#define HWINFO_TESTS_STDOUT_CAPTURE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "server/console.h"

class StdoutCapture {
 public:
  StdoutCapture() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_ = memfd_create("stdout", MFD_CLOEXEC);
    dup2(file_, STDOUT_FILENO);
  }
  ~StdoutCapture() { Restore(); }

  // Stops capturing and returns everything written meanwhile (console
  // lines included: they are flushed first).
  std::string Take() {
    console::Flush();
    Restore();
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  int saved_ = -1;
  int file_ = -1;
};

#endif  // HWINFO_TESTS_STDOUT_CAPTURE_H_
