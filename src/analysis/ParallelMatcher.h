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
#include "capture/PacketSource.h"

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
  // What the formatter of the match thread wrote for this frame (empty without one).
  std::string_view Text;
  // The last frame of its batch: the frames emitted before it in the batch, their bytes and
  // packets, are still alive during this call.
  bool LastOfBatch = false;
};

// Bounds the memory of many threads: batches of at most about BatchBytes each.
inline constexpr size_t kMaxBatchesInFlight = 64;

struct TParallelMatchOptions {
  size_t BatchFrames = 512;        // a batch is handed on at this many frames
  size_t BatchBytes = 512 * 1024;  // or at this many bytes of frames
  size_t BatchesPerThread = 3;     // batches in flight per thread, at most kMaxBatchesInFlight
  // Poll hands on a batch that is not full once its first frame has waited this long.
  int64_t PollAgeMicroseconds = 10000;
  // Whether the emit function reads TMatchedFrame::Packet. Without, each match thread decodes
  // into one packet of its own (null at emit), so the decoded fields never leave its core.
  bool KeepPackets = true;
};

class TParallelMatcher {
 public:
  using TEmit = std::function<void(const TMatchedFrame&)>;
  // Appends the text of one matched frame (its output rows, say) to the string; runs on the
  // thread that matched the frame, right after matching, so that the caller only writes it out.
  using TFormatter = std::function<void(const TMatchedFrame&, std::string&)>;
  // Gives every thread a formatter of its own (once per thread, as formatters keep state).
  using TMakeFormatter = std::function<TFormatter()>;

  // threads: how many threads match, the caller's included (at least 1; with 1 the caller
  // matches every batch itself). texts: decode texts as TFrameMatcher does.
  TParallelMatcher(unsigned threads, bool texts, TEmit emit, TParallelMatchOptions options = {},
                   TMakeFormatter makeFormatter = {});
  // Frames not yet emitted are dropped: Flush first.
  ~TParallelMatcher();
  TParallelMatcher(const TParallelMatcher&) = delete;
  TParallelMatcher& operator=(const TParallelMatcher&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The caller's thread, frame by frame in capture order. May emit earlier frames. With a
  // keeper (TCapturedFrame::Keeper, Unit) the frame's bytes are held where they are until its
  // batch is emitted, instead of copied; every hold is undone by the time Flush returns.
  void Add(const std::shared_ptr<const TRulesetSnapshot>& snapshot,
           std::string_view internalNetwork, const uint8_t* frame, uint32_t capturedLength,
           uint32_t wireLength, int64_t seconds, int32_t microseconds,
           TFrameKeeper* keeper = nullptr, void* unit = nullptr);
  // Emits the frames already matched, and hands on a batch that has waited long enough (see
  // TParallelMatchOptions), without waiting unless too many batches are in flight: for a live
  // capture between reads, so that a quiet adapter's frames do not wait for a full batch.
  void Poll();
  // Emits every frame added, helping with and waiting for those still being matched.
  void Flush();
  // After a read of a capture source (Tzniffer::OnReadDone): Flush when the read brought nothing
  // or was the last, else Poll.
  void ReadDone(int frames, bool last) {
    if (last || frames == 0)
      Flush();
    else
      Poll();
  }

 private:
  struct TFrame {
    const uint8_t* Held = nullptr;  // the bytes where a keeper holds them; else at Offset
    size_t Offset = 0;
    uint32_t CapturedLength = 0;
    uint32_t WireLength = 0;
    int64_t Seconds = 0;
    int32_t Microseconds = 0;
    size_t FirstHit = 0;
    size_t HitCount = 0;
    size_t TextBegin = 0;
    size_t TextEnd = 0;
  };
  struct TBatch {
    std::shared_ptr<const TRulesetSnapshot> Snapshot;
    std::string InternalNetwork;
    std::vector<uint8_t> Bytes;
    std::vector<TFrame> Frames;  // the first Count are this batch's; the rest keep their buffers
    std::vector<TDecodedPacket> Packets;  // beside Frames, with KeepPackets
    size_t Count = 0;
    int64_t OpenedAt = 0;  // steady clock, microseconds
    std::vector<TRuleHit> Hits;
    std::string Text;
    std::vector<std::pair<TFrameKeeper*, void*>> Holds;  // undone when the batch is emitted
    bool Done = false;  // under mutex_
  };

  // Hands the open batch to the match threads.
  void Seal();
  // Emits finished batches from the oldest on; while more than keep batches are in flight, the
  // caller matches a waiting one itself or waits for the oldest.
  void EmitFinished(size_t keep);
  void Emit(TBatch& batch);
  void Work();
  void MatchBatch(TBatch& batch, TFrameMatcher& matcher, TDecodedPacket& scratch,
                  const TFormatter& formatter) const;
  // The view of frame i of a matched batch.
  static TMatchedFrame View(const TBatch& batch, size_t i);
  static const uint8_t* BytesOf(const TBatch& batch, const TFrame& f) {
    return f.Held ? f.Held : f.CapturedLength ? batch.Bytes.data() + f.Offset : nullptr;
  }

  const bool texts_;
  const TEmit emit_;
  const TParallelMatchOptions options_;
  const size_t maxInFlight_;
  const TMakeFormatter makeFormatter_;
  TFrameMatcher callerMatcher_;
  TDecodedPacket callerPacket_;
  TFormatter callerFormatter_;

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
