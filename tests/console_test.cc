// The console's way out: Flush returns within its bound when standard
// output is a pipe that nobody reads, and a line written when no writer
// thread can be started is dropped, never thrown at the caller.
#include "server/console.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "tests/hardening/heap.h"

namespace {

TEST(Console, FlushGivesUpOnAStalledStandardOutput) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(dup2(ends[1], STDOUT_FILENO), 0);
  // Fill the pipe, then make it blocking again: the writer's next write
  // waits for a reader that never comes.
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  while (write(ends[1], chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);

  console::WriteLine("a line that standard output does not take");
  const auto start = std::chrono::steady_clock::now();
  console::Flush();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, console::kMaxFlushWait - std::chrono::milliseconds(50));
  EXPECT_LT(waited, console::kMaxFlushWait + std::chrono::milliseconds(1000));

  // Let the writer go: restore standard output and drain the pipe.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string tail;
  while (std::chrono::steady_clock::now() < deadline && tail.find("does not take\n") == std::string::npos) {
    ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n > 0) tail.append(buffer, static_cast<size_t>(n)).erase(0, tail.size() > 100 ? tail.size() - 100 : 0);
  }
  EXPECT_NE(tail.find("a line that standard output does not take\n"), std::string::npos);
  close(ends[0]);
  close(ends[1]);
}

// The caller may be inside nghttp2's C callbacks, where an exception must
// not pass. In a child whose address space has no room for a thread's
// stack, the first line (which starts the writer) is dropped and Flush
// returns; an escaping exception would end the child with SIGABRT.
TEST(Console, ALineIsDroppedWhenNoWriterThreadCanStart) {
#ifdef HWINFO_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(2);
    fclose(statm);
    // Room for small allocations, none for a thread's stack (8 MiB).
    rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
    struct rlimit address_space = {limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(3);
    console::WriteLine("a line with no writer to take it");
    console::Flush();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
