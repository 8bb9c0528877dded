#include "server/hardware/console.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace hardware {
namespace {

// The queue and its writer. Lines are appended to `pending` whole; the
// writer swaps it out and writes it with the lock released.
struct Console {
  std::mutex mutex;
  std::condition_variable wake_writer;
  std::condition_variable written;
  std::string pending;
  uint64_t queued_lines = 0;   // lines queued since start
  uint64_t settled_lines = 0;  // of those, written or failed
  bool writer_running = false;
  bool writer_waiting = false;
  std::atomic<uint64_t> dropped{0};
};

Console* console = new Console;  // never destroyed: the writer may outlive main

// Writes `bytes` whole; a failure drops what is left.
void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// After each batch the writer naps briefly before it asks to be woken:
// under a steady stream of lines it then wakes on its own about once per
// nap and writes everything queued meanwhile, so that callers almost never
// pay for waking it. A line waits at most about one nap.
constexpr auto kNap = std::chrono::milliseconds(1);

void WriterLoop() {
  std::string batch;
  std::unique_lock<std::mutex> lock(console->mutex);
  for (;;) {
    if (console->pending.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(kNap);
      lock.lock();
    }
    while (console->pending.empty()) {
      console->writer_waiting = true;
      console->wake_writer.wait(lock);
      console->writer_waiting = false;
    }
    batch.swap(console->pending);
    uint64_t lines = console->queued_lines;
    lock.unlock();
    WriteAll(batch);
    batch.clear();
    if (batch.capacity() > kMaxQueuedBytes) std::string().swap(batch);
    lock.lock();
    console->settled_lines = lines;
    console->written.notify_all();
  }
}

// A forked child has no writer thread: start afresh there.
void ResetAfterFork() {
  console = new Console;
}

void Queue(std::initializer_list<std::string_view> parts) {
  size_t size = 1;
  for (std::string_view part : parts) size += part.size();
  std::unique_lock<std::mutex> lock(console->mutex);
  if (console->pending.size() + size > kMaxQueuedBytes) {
    console->dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (std::string_view part : parts) console->pending.append(part);
  console->pending.push_back('\n');
  ++console->queued_lines;
  if (!console->writer_running) {
    static std::once_flag fork_handler;
    std::call_once(fork_handler, [] { pthread_atfork(nullptr, nullptr, ResetAfterFork); });
    console->writer_running = true;
    std::thread(WriterLoop).detach();
  } else if (console->writer_waiting) {
    console->wake_writer.notify_one();
  }
}

}  // namespace

void WriteConsoleLine(std::string_view text) {
  Queue({text});
}

void WriteConsoleLine(std::string_view label, std::string_view detail) {
  Queue({label, " ", detail});
}

void FlushConsole() {
  std::unique_lock<std::mutex> lock(console->mutex);
  uint64_t target = console->queued_lines;
  console->written.wait(lock, [target] { return console->settled_lines >= target; });
}

uint64_t DroppedConsoleLines() {
  return console->dropped.load(std::memory_order_relaxed);
}

}  // namespace hardware
