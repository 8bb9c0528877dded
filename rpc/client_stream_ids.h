// ClientStreamIds: what a server connection knows of the stream
// identifiers its client has used, enough to judge a frame that arrives on
// a stream the session no longer holds.
//
// The session forgets streams once closed, and would let frames on them
// pass unanswered. A client opens streams in increasing order, and opening
// one closes every idle identifier below it, so an identifier at or below
// the highest opened one is closed; it was used before unless the client
// skipped it. Clients skip none in practice, so the skipped ranges are kept
// as a short list, bounded by kMaxSkippedRanges: a client that skips more
// often is judged less precisely (its oldest skipped identifiers count as
// used), never with more memory. Loop thread only, like its connection.
#ifndef HWINFO_RPC_CLIENT_STREAM_IDS_H_
#define HWINFO_RPC_CLIENT_STREAM_IDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rpc {

class ClientStreamIds {
 public:
  // Ranges of skipped identifiers remembered per connection; a legitimate
  // client needs none.
  static constexpr size_t kMaxSkippedRanges = 16;

  enum class Use {
    kNotYet,      // above the highest opened: idle, the session judges it
    kUsedBefore,  // opened earlier on this connection
    kSkipped,     // below an opened one, never opened itself: cannot be opened now
  };

  // Records a request stream the client opened (accepted or refused).
  // Identifiers come in increasing order; the session refuses others.
  void Opened(int32_t id);

  // How a client-initiated identifier (odd) has been used.
  Use UseOf(int32_t id) const;

 private:
  struct Range {
    int32_t first;
    int32_t last;
  };
  int32_t highest_ = 0;
  std::vector<Range> skipped_;  // in increasing order
};

}  // namespace rpc

#endif  // HWINFO_RPC_CLIENT_STREAM_IDS_H_
