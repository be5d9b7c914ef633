// The frames behind IDS log rows: the captured bytes and the capture time of every frame that
// raised at least one alert, each stored once however many rows it raised. Bounded by bytes; the
// oldest frames go first, and a row whose frame went simply has none any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "logs/FrameBytes.h"

namespace tarn {

inline constexpr uint64_t kDefaultAlertFrameBytes = 64ull << 20;

struct TAlertFrame {
  uint32_t Id = 0;  // from 1 up in arrival order; 0 is "no frame"
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
  uint32_t WireLength = 0;  // the frame's full length on the network
  TFrameBytes Bytes;        // the captured bytes
};

class TAlertFrameStore {
 public:
  explicit TAlertFrameStore(uint64_t limitBytes = kDefaultAlertFrameBytes) : limit_(limitBytes) {}

  // What one frame counts against the limit: its bytes and the bookkeeping that holds them.
  static uint64_t Cost(const TAlertFrame& frame);

  // Shrinking evicts at once; 0 keeps no frame at all.
  void SetLimit(uint64_t limitBytes);
  uint64_t Limit() const { return limit_; }
  // Frames come with rising ids. A frame that alone exceeds the limit is not kept.
  void Add(TAlertFrame frame);
  // The frames before id go: no row points at them any more.
  void DropBefore(uint32_t id);
  // Null when the frame was never stored or has been evicted.
  const TAlertFrame* Find(uint32_t id) const;
  void Clear();

  size_t Count() const { return frames_.size(); }
  uint64_t Bytes() const { return bytes_; }

 private:
  void Evict();

  uint64_t limit_;
  uint64_t bytes_ = 0;
  std::deque<TAlertFrame> frames_;  // oldest first, ids rising
};

}  // namespace tarn
