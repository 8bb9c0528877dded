#include "rpc/client_stream_ids.h"

namespace rpc {

void ClientStreamIds::Opened(int32_t id) {
  if (id <= highest_) return;
  // Client identifiers are odd: the next one expected is highest_ + 2, or 1.
  int32_t expected = highest_ == 0 ? 1 : highest_ + 2;
  if (id > expected) {
    if (skipped_.size() == kMaxSkippedRanges) skipped_.erase(skipped_.begin());
    skipped_.push_back({expected, id - 2});
  }
  highest_ = id;
}

ClientStreamIds::Use ClientStreamIds::UseOf(int32_t id) const {
  if (id > highest_) return Use::kNotYet;
  for (const Range& range : skipped_) {
    if (id >= range.first && id <= range.last) return Use::kSkipped;
  }
  return Use::kUsedBefore;
}

}  // namespace rpc
