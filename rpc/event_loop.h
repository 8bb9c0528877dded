// EventLoop: one epoll instance, the file events registered on it and a set
// of one-shot timers, run on one thread.
//
// A file event calls its handler when the descriptor is readable or writable
// (level-triggered). Timers fire in deadline order on the loop thread; a
// handler may add or cancel timers and events, and may stop the loop.
// Time comes from a time source read once per iteration: the monotonic
// clock, or a fake one that a test or fuzzer advances itself.
// Not thread-safe: every call must come from the thread that runs the loop.
#ifndef HWINFO_RPC_EVENT_LOOP_H_
#define HWINFO_RPC_EVENT_LOOP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/status.h"

namespace rpc {

// Receives readiness of a descriptor registered with EventLoop::Watch.
class FileHandler {
 public:
  virtual void OnReadable() = 0;
  virtual void OnWritable() = 0;
  // An error or hang-up on the descriptor; by default treated as readable so
  // that the following read reports what happened.
  virtual void OnHangUp() { OnReadable(); }

 protected:
  ~FileHandler() = default;
};

class EventLoop {
 public:
  using TimerId = uint64_t;
  using Clock = int64_t;  // milliseconds on the monotonic clock
  // Returns the current time; called on the loop thread only.
  using TimeSource = std::function<Clock()>;

  // The monotonic clock (CLOCK_MONOTONIC) in milliseconds.
  static Clock MonotonicNow();

  explicit EventLoop(TimeSource time_source = MonotonicNow);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // An error when the epoll instance could not be created.
  const base::Status& status() const { return status_; }

  // Starts, changes or stops watching `fd`. `handler` must outlive the watch.
  bool Watch(int fd, FileHandler* handler, bool readable, bool writable);
  bool Modify(int fd, FileHandler* handler, bool readable, bool writable);
  void Unwatch(int fd);

  // Calls `fire` once, `delay_ms` from now. Cancel is a no-op for a timer that
  // fired already.
  TimerId AddTimer(Clock delay_ms, std::function<void()> fire);
  void CancelTimer(TimerId id);

  // Calls `work` on the loop thread once the events of the current iteration
  // have been handled: the place to free objects that a later event of the
  // same iteration might still name.
  void RunAfterEvents(std::function<void()> work) { after_events_.push_back(std::move(work)); }

  // Runs until Stop is called.
  void Run();
  void Stop() { stopped_ = true; }

  // The time the current loop iteration started (cheap, coarse clock).
  Clock now() const { return now_; }

 private:
  void UpdateClock();
  void FireDueTimers();
  void RunDeferredWork();
  int MillisecondsToNextTimer() const;

  TimeSource time_source_;
  int epoll_fd_ = -1;
  base::Status status_;
  bool stopped_ = false;
  Clock now_ = 0;
  TimerId next_timer_id_ = 1;
  // Ordered by deadline; ties in order of creation.
  std::map<std::pair<Clock, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, Clock> timer_deadlines_;
  std::vector<std::function<void()>> after_events_;
};

}  // namespace rpc

#endif  // HWINFO_RPC_EVENT_LOOP_H_
