/*
 * Points standard output at /dev/null, and aborts if that cannot be done.
 */
#include "fuzz/standard_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace fuzz {

void DiscardStandardOutput() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) abort();
  close(null);
}

}  // namespace fuzz
