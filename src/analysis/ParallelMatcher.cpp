/*
 * Batches captured frames, matches them on worker threads or on the caller's own thread, and hands
 * each frame's hits and text to the emit callback in exactly the order the frames were added. Add
 * fills the open batch, copying a frame's bytes unless a keeper holds the block they live in. Seal
 * moves the batch to the back of inFlight_ and, when there are workers, also queues it in waiting_
 * under mutex_. EmitFinished emits from the front of inFlight_, matches waiting batches itself
 * rather than idle, then undoes the holds and recycles batches into spare_. open_, inFlight_ and
 * spare_ are touched without the lock, so Add, Poll and Flush must come from one thread.
 */
#include "analysis/ParallelMatcher.h"

#include <algorithm>
#include <chrono>

namespace tarn {
namespace {

int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TParallelMatcher::TParallelMatcher(unsigned threads, bool texts, TEmit emit,
                                   TParallelMatchOptions options, TMakeFormatter makeFormatter)
    : texts_(texts),
      emit_(std::move(emit)),
      options_(options),
      maxInFlight_(std::clamp<size_t>(std::max(1u, threads) * options.BatchesPerThread, 2,
                                      kMaxBatchesInFlight)),
      makeFormatter_(std::move(makeFormatter)),
      callerMatcher_(texts),
      callerFormatter_(makeFormatter_ ? makeFormatter_() : TFormatter()) {
  // The caller is the last matcher, so threads - 1 workers start; with 0 or 1 thread there are
  // none, and EmitFinished does all matching.
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

// Holds of batches never emitted stay: their keeper may be gone by now (Flush undoes them all).
TParallelMatcher::~TParallelMatcher() {
  {
    std::lock_guard lock(mutex_);
    // Setting stop_ and clearing waiting_ under the lock lets workers wake and leave without
    // taking a queued batch.
    stop_ = true;
    waiting_.clear();
  }
  work_.notify_all();
  // Joined before members are destroyed, since workers read mutex_, waiting_ and the batches.
  for (std::thread& t : workers_) t.join();
}

void TParallelMatcher::Add(const std::shared_ptr<const TRulesetSnapshot>& snapshot,
                           std::string_view internalNetwork, const uint8_t* frame,
                           uint32_t capturedLength, uint32_t wireLength, int64_t seconds,
                           int32_t microseconds, TFrameKeeper* keeper, void* unit) {
  // A batch carries one snapshot (compared by pointer) and one internal network for all its
  // frames, so a change in either seals it first.
  if (open_ && (open_->Snapshot != snapshot || open_->InternalNetwork != internalNetwork)) Seal();
  if (!open_) {
    if (spare_.empty()) {
      open_ = std::make_unique<TBatch>();
    } else {
      // A recycled batch keeps its vectors' capacity, which saves allocations for each new batch.
      open_ = std::move(spare_.back());
      spare_.pop_back();
    }
    open_->Snapshot = snapshot;
    open_->InternalNetwork.assign(internalNetwork);
    open_->OpenedAt = NowMicroseconds();
  }
  TBatch& b = *open_;
  // Frames and Packets only grow; Count marks how many entries are in use, so a recycled batch
  // reuses its old entries.
  if (b.Count == b.Frames.size()) {
    b.Frames.emplace_back();
    if (options_.KeepPackets) b.Packets.emplace_back();
  }
  TFrame& f = b.Frames[b.Count++];
  f.Offset = b.Bytes.size();
  // A null frame is kept with captured length 0 but its wire length, so it is still matched and
  // emitted in order.
  f.CapturedLength = frame ? capturedLength : 0;
  f.WireLength = wireLength;
  f.Seconds = seconds;
  f.Microseconds = microseconds;
  f.Held = nullptr;
  if (frame && keeper) {
    // One hold per unit and batch: frames of one block come one after another.
    if (b.Holds.empty() || b.Holds.back() != std::pair<TFrameKeeper*, void*>(keeper, unit)) {
      keeper->Hold(unit);
      b.Holds.emplace_back(keeper, unit);
    }
    f.Held = frame;
  } else if (frame) {
    b.Bytes.insert(b.Bytes.end(), frame, frame + capturedLength);
  }
  // Held frames add nothing to Bytes, so only the frame limit seals a batch of held frames.
  if (b.Count >= options_.BatchFrames || b.Bytes.size() >= options_.BatchBytes) {
    Seal();
    // Blocks only when more than maxInFlight_ batches are in flight, which bounds the memory held
    // by batches.
    EmitFinished(maxInFlight_);
  }
}

void TParallelMatcher::Poll() {
  // An old open batch is sealed so that a slow trickle of frames is still emitted within
  // PollAgeMicroseconds.
  if (open_ && NowMicroseconds() - open_->OpenedAt >= options_.PollAgeMicroseconds) Seal();
  EmitFinished(maxInFlight_);
}

void TParallelMatcher::Flush() {
  Seal();
  // keep 0 matches, waits for and emits every batch in flight.
  EmitFinished(0);
}

void TParallelMatcher::Seal() {
  if (!open_) return;
  TBatch* batch = open_.get();
  inFlight_.push_back(std::move(open_));
  if (workers_.empty()) return;  // the caller matches it when it comes to emit it
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(batch);
  }
  work_.notify_one();
}

void TParallelMatcher::EmitFinished(size_t keep) {
  while (!inFlight_.empty()) {
    TBatch& oldest = *inFlight_.front();
    if (workers_.empty()) {
      // Without workers a batch is matched only once more than keep batches are in flight.
      if (inFlight_.size() <= keep) return;
      MatchBatch(oldest, callerMatcher_, callerPacket_, callerFormatter_);
    } else {
      std::unique_lock lock(mutex_);
      // Done is read under mutex_, as workers set it under the same lock.
      if (!oldest.Done) {
        if (inFlight_.size() <= keep) return;
        if (!waiting_.empty()) {
          // Rather than wait, match the oldest batch no thread has taken yet.
          TBatch* job = waiting_.front();
          waiting_.pop_front();
          lock.unlock();
          MatchBatch(*job, callerMatcher_, callerPacket_, callerFormatter_);
          lock.lock();
          job->Done = true;
          continue;
        }
        finished_.wait(lock, [&] { return oldest.Done; });
      }
    }
    std::unique_ptr<TBatch> batch = std::move(inFlight_.front());
    inFlight_.pop_front();
    // The holds go even when a receiver throws: the batch is done with either way.
    struct TUnhold {
      TBatch& B;
      ~TUnhold() {
        for (const auto& [keeper, unit] : B.Holds) keeper->Unhold(unit);
        B.Holds.clear();
      }
    };
    {
      TUnhold unhold{*batch};
      Emit(*batch);
    }
    // The snapshot is dropped so that a spare batch does not keep an old ruleset alive.
    batch->Snapshot.reset();
    batch->Bytes.clear();
    batch->Hits.clear();
    batch->Text.clear();
    batch->Count = 0;
    batch->Done = false;
    spare_.push_back(std::move(batch));
  }
}

// The view points into the batch and stays good only until the batch is recycled.
TMatchedFrame TParallelMatcher::View(const TBatch& batch, size_t i) {
  const TFrame& f = batch.Frames[i];
  TMatchedFrame out;
  out.Snapshot = batch.Snapshot.get();
  out.Bytes = BytesOf(batch, f);
  out.CapturedLength = f.CapturedLength;
  out.WireLength = f.WireLength;
  out.Seconds = f.Seconds;
  out.Microseconds = f.Microseconds;
  out.Packet = batch.Packets.empty() ? nullptr : &batch.Packets[i];
  out.Hits = std::span<const TRuleHit>(batch.Hits.data() + f.FirstHit, f.HitCount);
  out.Text = std::string_view(batch.Text).substr(f.TextBegin, f.TextEnd - f.TextBegin);
  return out;
}

void TParallelMatcher::Emit(TBatch& batch) {
  for (size_t i = 0; i < batch.Count; ++i) {
    TMatchedFrame view = View(batch, i);
    // Receivers learn here that no more frames of this batch follow.
    view.LastOfBatch = i + 1 == batch.Count;
    emit_(view);
  }
}

void TParallelMatcher::Work() {
  // Each worker has its own matcher, scratch packet and formatter, so nothing of these is shared
  // between threads.
  TFrameMatcher matcher(texts_);
  TDecodedPacket scratch;
  const TFormatter formatter = makeFormatter_ ? makeFormatter_() : TFormatter();
  for (;;) {
    TBatch* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      // A stop request wins even when batches are still waiting.
      if (stop_) return;
      job = waiting_.front();
      waiting_.pop_front();
    }
    MatchBatch(*job, matcher, scratch, formatter);
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so that the predicate in EmitFinished cannot miss it between its test
      // and its wait.
      job->Done = true;
    }
    finished_.notify_one();
  }
}

void TParallelMatcher::MatchBatch(TBatch& batch, TFrameMatcher& matcher, TDecodedPacket& scratch,
                                  const TFormatter& formatter) const {
  batch.Hits.clear();
  batch.Text.clear();
  for (size_t i = 0; i < batch.Count; ++i) {
    TFrame& f = batch.Frames[i];
    // With KeepPackets the decoded packet stays in the batch for the receivers; otherwise one
    // scratch packet is reused for each frame.
    TDecodedPacket& packet = options_.KeepPackets ? batch.Packets[i] : scratch;
    f.FirstHit = batch.Hits.size();
    matcher.Match(batch.Snapshot.get(), batch.InternalNetwork, BytesOf(batch, f), f.CapturedLength,
                  f.WireLength, packet, batch.Hits);
    f.HitCount = batch.Hits.size() - f.FirstHit;
    // Without a formatter every frame gets an empty text range.
    f.TextBegin = f.TextEnd = batch.Text.size();
    if (!formatter) continue;
    // Right after matching, while the frame and its packet are at hand; the view of Hits is
    // good for this call only, as later frames' hits may move them.
    TMatchedFrame view = View(batch, i);
    // View gives null without KeepPackets, so the formatter is handed the packet just decoded.
    view.Packet = &packet;
    formatter(view, batch.Text);
    f.TextEnd = batch.Text.size();
  }
}

}  // namespace tarn
