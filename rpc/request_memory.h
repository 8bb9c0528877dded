// MemoryBudget: bytes that the connections of one server may hold together,
// under a limit. Two such budgets: RequestMemory, the request bytes of
// unfinished calls (ServerOptions::max_buffered_request_bytes), taken as
// they arrive (never what a prefix merely announces) and given back when
// the message is handled or the stream goes; and the replies held back by
// clients' flow-control windows (ServerOptions::
// max_server_queued_reply_bytes). Owned by the server; connections hold a
// reference. Loop thread only.
#ifndef HWINFO_RPC_REQUEST_MEMORY_H_
#define HWINFO_RPC_REQUEST_MEMORY_H_

#include <cstddef>

namespace rpc {

class MemoryBudget {
 public:
  explicit MemoryBudget(size_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes` if they fit under the limit.
  [[nodiscard]] bool Take(size_t bytes) {
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    return true;
  }
  // Takes `bytes` even past the limit (for what is known only once taken).
  void Hold(size_t bytes) { held_ += bytes; }
  void Give(size_t bytes) { held_ -= bytes; }
  bool full() const { return held_ >= limit_; }
  size_t held() const { return held_; }

 private:
  size_t limit_;
  size_t held_ = 0;
};

using RequestMemory = MemoryBudget;

}  // namespace rpc

#endif  // HWINFO_RPC_REQUEST_MEMORY_H_
