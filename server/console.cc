#include "server/console.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace console {
namespace {

// The queue and its writer. Lines are appended to `pending` whole; the
// writer swaps it out and writes it with the lock released.
struct Queue {
  std::mutex mutex;
  std::condition_variable wake_writer;
  std::condition_variable written;
  std::string pending;
  uint64_t queued_lines = 0;   // lines queued since start
  uint64_t settled_lines = 0;  // of those, written or failed
  bool writer_running = false;
  bool writer_waiting = false;
};

Queue* queue = new Queue;  // never destroyed: the writer may outlive main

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
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    if (queue->pending.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(kNap);
      lock.lock();
    }
    while (queue->pending.empty()) {
      queue->writer_waiting = true;
      queue->wake_writer.wait(lock);
      queue->writer_waiting = false;
    }
    batch.swap(queue->pending);
    uint64_t lines = queue->queued_lines;
    lock.unlock();
    WriteAll(batch);
    batch.clear();
    if (batch.capacity() > kMaxQueuedBytes) std::string().swap(batch);
    lock.lock();
    queue->settled_lines = lines;
    queue->written.notify_all();
  }
}

// A forked child has no writer thread: start afresh there.
void ResetAfterFork() {
  queue = new Queue;
}

void Append(std::initializer_list<std::string_view> parts) {
  size_t size = 1;
  for (std::string_view part : parts) size += part.size();
  std::unique_lock<std::mutex> lock(queue->mutex);
  if (queue->pending.size() + size > kMaxQueuedBytes) {
    return;  // dropped: the caller never waits for standard output
  }
  for (std::string_view part : parts) queue->pending.append(part);
  queue->pending.push_back('\n');
  ++queue->queued_lines;
  if (!queue->writer_running) {
    static std::once_flag fork_handler;
    std::call_once(fork_handler, [] { pthread_atfork(nullptr, nullptr, ResetAfterFork); });
    // Without a writer thread (threads exhausted) the line is dropped: the
    // caller may be inside a C library's callback, where nothing may throw.
    try {
      std::thread(WriterLoop).detach();
    } catch (const std::system_error&) {
      queue->pending.clear();
      queue->settled_lines = queue->queued_lines;
      return;
    }
    queue->writer_running = true;
  } else if (queue->writer_waiting) {
    queue->wake_writer.notify_one();
  }
}

}  // namespace

void WriteLine(std::string_view text) {
  Append({text});
}

void WriteLine(std::string_view label, std::string_view detail) {
  Append({label, " ", detail});
}

void Flush() {
  std::unique_lock<std::mutex> lock(queue->mutex);
  uint64_t target = queue->queued_lines;
  queue->written.wait_for(lock, kMaxFlushWait, [target] { return queue->settled_lines >= target; });
}

}  // namespace console
