// The console's way out: Flush returns within its bound when standard
// output is a pipe that nobody reads.
#include "server/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"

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

}  // namespace
