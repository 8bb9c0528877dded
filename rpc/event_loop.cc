/*
 * Runs the epoll loop and its timers. Each iteration waits for readiness no longer than the
 * nearest timer deadline, refreshes the cached clock, hands ready descriptors to their
 * FileHandler, runs deferred work, fires due timers, then runs deferred work again. Two maps are
 * kept in step: timers_ keyed by (deadline, id) for firing in order, and timer_deadlines_ keyed by
 * id so a timer can be cancelled.
 */
#include "rpc/event_loop.h"

#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace rpc {
namespace {

constexpr int kMaxEventsPerWait = 256;

uint32_t EventMask(bool readable, bool writable) {
  return (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
}

}  // namespace

EventLoop::Clock EventLoop::MonotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncates to whole milliseconds: tv_sec 2 and tv_nsec 345678901 give 2345.
  return static_cast<Clock>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

EventLoop::EventLoop(TimeSource time_source) : time_source_(std::move(time_source)) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0)
    status_ = base::Status(base::StatusCode::kInternal, std::string("epoll_create1: ") + strerror(errno));
  UpdateClock();
}

EventLoop::~EventLoop() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

bool EventLoop::Watch(int fd, FileHandler* handler, bool readable, bool writable) {
  epoll_event event{};
  event.events = EventMask(readable, writable);
  event.data.ptr = handler;
  return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventLoop::Modify(int fd, FileHandler* handler, bool readable, bool writable) {
  epoll_event event{};
  event.events = EventMask(readable, writable);
  event.data.ptr = handler;
  return epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventLoop::Unwatch(int fd) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::AddTimer(Clock delay_ms, std::function<void()> fire) {
  TimerId id = next_timer_id_++;
  // Measured from the iteration's cached start time, so a timer added after slow handlers fires
  // sooner than delay_ms after the call.
  Clock deadline = now_ + delay_ms;
  timers_.emplace(std::make_pair(deadline, id), std::move(fire));
  timer_deadlines_.emplace(id, deadline);
  return id;
}

void EventLoop::CancelTimer(TimerId id) {
  auto it = timer_deadlines_.find(id);
  if (it == timer_deadlines_.end()) return;
  timers_.erase(std::make_pair(it->second, id));
  timer_deadlines_.erase(it);
}

void EventLoop::UpdateClock() {
  now_ = time_source_();
}

int EventLoop::MillisecondsToNextTimer() const {
  // -1 makes epoll_wait block until a descriptor is ready.
  if (timers_.empty()) return -1;
  Clock wait = timers_.begin()->first.first - now_;
  if (wait <= 0) return 0;
  // An overdue timer gives 0 so the wait only polls; a far deadline is clamped to fit epoll_wait's
  // int.
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

void EventLoop::FireDueTimers() {
  while (!timers_.empty() && timers_.begin()->first.first <= now_) {
    // Removed from both maps before it runs, so the callback may add timers or cancel its own id
    // (a no-op then) without disturbing the iteration.
    auto node = timers_.extract(timers_.begin());
    timer_deadlines_.erase(node.key().second);
    node.mapped()();
    // Stop from a timer leaves later due timers for the next Run.
    if (stopped_) return;
  }
}

void EventLoop::RunDeferredWork() {
  while (!after_events_.empty()) {
    std::vector<std::function<void()>> work;
    // Swapped out so work queued by this work runs in the next pass, until none is left.
    work.swap(after_events_);
    for (auto& w : work) w();
  }
}

void EventLoop::Run() {
  stopped_ = false;
  epoll_event events[kMaxEventsPerWait];
  while (!stopped_) {
    int ready = epoll_wait(epoll_fd_, events, kMaxEventsPerWait, MillisecondsToNextTimer());
    UpdateClock();
    if (ready < 0 && errno != EINTR) {
      status_ = base::Status(base::StatusCode::kInternal, std::string("epoll_wait: ") + strerror(errno));
      return;
    }
    for (int i = 0; i < ready && !stopped_; ++i) {
      auto* handler = static_cast<FileHandler*>(events[i].data.ptr);
      uint32_t what = events[i].events;
      // An error or hang-up goes only to OnHangUp; read and write readiness in the same event are
      // not reported.
      if (what & (EPOLLERR | EPOLLHUP)) {
        handler->OnHangUp();
        continue;
      }
      if (what & EPOLLIN) handler->OnReadable();
      if (what & EPOLLOUT) handler->OnWritable();
    }
    RunDeferredWork();
    if (!stopped_) FireDueTimers();
    // Runs again for work queued by timers, such as a close they caused.
    RunDeferredWork();
  }
}

}  // namespace rpc
