// Decoding and matching spread over several threads, handed back strictly in the order the
// frames came. The caller's thread adds frames (copied into batches of a few hundred) and gets
// every frame back, matched, through its emit function, on its own thread; match threads take
// whole batches. Each batch is matched against the snapshot it was opened with, so a reload
// takes effect between two batches, never within one. At most a fixed number of batches are in
// flight: when that many wait, the caller matches one itself or waits for the oldest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/FrameMatcher.h"
#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"

namespace tarn {

// One frame as it comes back: its bytes (alive during the emit call only), decoded, with its
// hits in set-then-rule order and the snapshot it was matched against.
struct TMatchedFrame {
  const uint8_t* Bytes = nullptr;
  uint32_t CapturedLength = 0;
  uint32_t WireLength = 0;
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
  const TDecodedPacket* Packet = nullptr;
  std::span<const TRuleHit> Hits;
  const TRulesetSnapshot* Snapshot = nullptr;
};

struct TParallelMatchOptions {
  size_t BatchFrames = 256;        // a batch is handed on at this many frames
  size_t BatchBytes = 256 * 1024;  // or at this many bytes of frames
  size_t BatchesPerThread = 4;     // batches in flight per thread
};

class TParallelMatcher {
 public:
  using TEmit = std::function<void(const TMatchedFrame&)>;

  // threads: how many threads match, the caller's included (at least 1; with 1 the caller
  // matches every batch itself). texts: decode texts as TFrameMatcher does.
  TParallelMatcher(unsigned threads, bool texts, TEmit emit, TParallelMatchOptions options = {});
  // Frames not yet emitted are dropped: Flush first.
  ~TParallelMatcher();
  TParallelMatcher(const TParallelMatcher&) = delete;
  TParallelMatcher& operator=(const TParallelMatcher&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The caller's thread, frame by frame in capture order. May emit earlier frames.
  void Add(const std::shared_ptr<const TRulesetSnapshot>& snapshot,
           std::string_view internalNetwork, const uint8_t* frame, uint32_t capturedLength,
           uint32_t wireLength, int64_t seconds, int32_t microseconds);
  // Hands the frames added so far on and emits those already matched, without waiting: for a
  // live capture between reads, so that a quiet adapter's frames do not wait for a full batch.
  void Poll();
  // Emits every frame added, helping with and waiting for those still being matched.
  void Flush();

 private:
  struct TFrame {
    size_t Offset = 0;
    uint32_t CapturedLength = 0;
    uint32_t WireLength = 0;
    int64_t Seconds = 0;
    int32_t Microseconds = 0;
    TDecodedPacket Packet;
    size_t FirstHit = 0;
    size_t HitCount = 0;
  };
  struct TBatch {
    std::shared_ptr<const TRulesetSnapshot> Snapshot;
    std::string InternalNetwork;
    std::vector<uint8_t> Bytes;
    std::vector<TFrame> Frames;  // the first Count are this batch's; the rest keep their buffers
    size_t Count = 0;
    std::vector<TRuleHit> Hits;
    bool Done = false;  // under mutex_
  };

  // Hands the open batch to the match threads.
  void Seal();
  // Emits finished batches from the oldest on; while more than keep batches are in flight, the
  // caller matches a waiting one itself or waits for the oldest.
  void EmitFinished(size_t keep);
  void Emit(TBatch& batch);
  void Work();
  static void MatchBatch(TBatch& batch, TFrameMatcher& matcher);

  const bool texts_;
  const TEmit emit_;
  const TParallelMatchOptions options_;
  const size_t maxInFlight_;
  TFrameMatcher callerMatcher_;

  // The caller's thread only.
  std::unique_ptr<TBatch> open_;
  std::deque<std::unique_ptr<TBatch>> inFlight_;  // sealed, in capture order
  std::vector<std::unique_ptr<TBatch>> spare_;

  std::mutex mutex_;
  std::condition_variable work_;      // a batch waits, or stop
  std::condition_variable finished_;  // a batch was matched
  std::deque<TBatch*> waiting_;       // sealed and not yet taken by a thread
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tarn
