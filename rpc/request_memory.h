// RequestMemory: the budget of request bytes that unfinished calls on all
// connections of one server may hold (ServerOptions::
// max_buffered_request_bytes). A call takes its request bytes as they
// arrive (never what a prefix merely announces), and gives them back when
// the message is handled or the stream goes. Owned by the server; connections hold a
// reference. Loop thread only.
#ifndef HWINFO_RPC_REQUEST_MEMORY_H_
#define HWINFO_RPC_REQUEST_MEMORY_H_

#include <cstddef>

namespace rpc {

class RequestMemory {
 public:
  explicit RequestMemory(size_t limit) : limit_(limit) {}
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // Takes `bytes` if they fit under the limit.
  [[nodiscard]] bool Take(size_t bytes) {
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    return true;
  }
  void Give(size_t bytes) { held_ -= bytes; }
  size_t held() const { return held_; }

 private:
  size_t limit_;
  size_t held_ = 0;
};

}  // namespace rpc

#endif  // HWINFO_RPC_REQUEST_MEMORY_H_
