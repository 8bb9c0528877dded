// OpenStreams: the count of request streams begun and not yet closed on all
// connections of one server, bounded by ServerOptions::
// max_open_streams_per_server. A connection takes one when a stream begins
// and gives it back when the stream closes (or the connection goes). Owned
// by the server; connections hold a reference. Loop thread only.
#ifndef HWINFO_RPC_OPEN_STREAMS_H_
#define HWINFO_RPC_OPEN_STREAMS_H_

#include <cstddef>

namespace rpc {

class OpenStreams {
 public:
  explicit OpenStreams(size_t limit) : limit_(limit) {}
  OpenStreams(const OpenStreams&) = delete;
  OpenStreams& operator=(const OpenStreams&) = delete;

  // Takes one stream if the limit allows.
  [[nodiscard]] bool Take() {
    if (held_ >= limit_) return false;
    ++held_;
    return true;
  }
  void Give(size_t streams = 1) { held_ -= streams; }
  size_t held() const { return held_; }

 private:
  size_t limit_;
  size_t held_ = 0;
};

}  // namespace rpc

#endif  // HWINFO_RPC_OPEN_STREAMS_H_
