// The bounded store of alerted frames.
#include "logs/AlertFrameStore.h"

#include <algorithm>

namespace tarn {

uint64_t TAlertFrameStore::Cost(const TAlertFrame& frame) {
  // The deque slot and the bytes, which start on 16 bytes in their slab.
  return sizeof(TAlertFrame) + (frame.Bytes.size() + 15) / 16 * 16;
}

void TAlertFrameStore::SetLimit(uint64_t limitBytes) {
  limit_ = limitBytes;
  Evict();
}

void TAlertFrameStore::Add(TAlertFrame frame) {
  if (frame.Id == 0) return;
  // The ids ran through all 32 bits and start again: the old frames would be found by new ids.
  if (!frames_.empty() && frame.Id <= frames_.back().Id) Clear();
  const uint64_t cost = Cost(frame);
  if (cost > limit_) return;
  bytes_ += cost;
  frames_.push_back(std::move(frame));
  Evict();
}

void TAlertFrameStore::Evict() {
  while (!frames_.empty() && bytes_ > limit_) {
    bytes_ -= Cost(frames_.front());
    frames_.pop_front();
  }
}

void TAlertFrameStore::DropBefore(uint32_t id) {
  // Compared as serial numbers: ids run round after 2^32 frames, and the store spans far fewer.
  while (!frames_.empty() && static_cast<int32_t>(frames_.front().Id - id) < 0) {
    bytes_ -= Cost(frames_.front());
    frames_.pop_front();
  }
}

const TAlertFrame* TAlertFrameStore::Find(uint32_t id) const {
  if (id == 0) return nullptr;
  const auto it = std::lower_bound(frames_.begin(), frames_.end(), id,
                                   [](const TAlertFrame& f, uint32_t v) { return f.Id < v; });
  return it != frames_.end() && it->Id == id ? &*it : nullptr;
}

void TAlertFrameStore::Clear() {
  std::deque<TAlertFrame>().swap(frames_);
  bytes_ = 0;
}

}  // namespace tarn
