// Per-frame handling on the capture worker and the hand-over of its rows to the UI thread.
#include "pipeline/PacketPipeline.h"

#include <algorithm>
#include <iterator>

#include "analysis/ProtocolNames.h"
#include "pipeline/CaptureLogFiles.h"
#include "pipeline/TrafficStatistics.h"

namespace tarn {

TPacketPipeline::TPacketPipeline(TCaptureCounters& counters, const TProtocolNames& names,
                                 const std::atomic<TCaptureState>* state, int maxMonitorRows,
                                 size_t maxPendingRows)
    : counters_(counters),
      names_(names),
      state_(state),
      maxMonitorRows_(static_cast<size_t>(maxMonitorRows > 0 ? maxMonitorRows : 0)),
      maxPendingRows_(maxPendingRows),
      ring_(maxMonitorRows_) {
  PublishSettings();
}

void TPacketPipeline::SetRulesets(std::shared_ptr<const TRulesetSnapshot> snapshot) {
  rulesets_.Publish(std::move(snapshot));
}

void TPacketPipeline::SetInternalNetwork(std::string internalNetwork) {
  uiSettings_.InternalNetwork = std::move(internalNetwork);
  PublishSettings();
}

void TPacketPipeline::SetDisplayFilter(TDisplayFilter filter) {
  uiSettings_.Filter = std::move(filter);
  PublishSettings();
}

void TPacketPipeline::PublishSettings() {
  settings_.Publish(std::make_shared<const TPipelineSettings>(uiSettings_));
}

void TPacketPipeline::SetAlertFrameLimit(uint64_t bytes) {
  std::lock_guard lock(batchMutex_);
  alertFrameLimit_ = bytes;
  if (alertFrameLimit_ == 0) {
    pendingAlertFrames_.clear();
    pendingAlertBytes_ = 0;
  }
  TrimWaitingAlertFrames();
}

void TPacketPipeline::TrimWaitingAlertFrames() {
  // The store keeps the newest frames it is given, up to its limit; frames that wait for a UI
  // that falls behind only add to that. A quarter of the limit covers a few ticks of a flood, and
  // the newest frame always stays.
  const uint64_t waitLimit = alertFrameLimit_ / 4;
  while (pendingAlertFrames_.size() > 1 && pendingAlertBytes_ > waitLimit) {
    pendingAlertBytes_ -= TAlertFrameStore::Cost(pendingAlertFrames_.front());
    pendingAlertFrames_.pop_front();
  }
}

void TPacketPipeline::HandlePacket(const uint8_t* frame, uint32_t capturedLength,
                                   uint32_t wireLength) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  HandlePacket(frame, capturedLength, wireLength, static_cast<int64_t>(now.tv_sec),
               static_cast<int32_t>(now.tv_nsec / 1000));
}

void TPacketPipeline::HandlePacket(const uint8_t* frame, uint32_t capturedLength,
                                   uint32_t wireLength, int64_t seconds, int32_t microseconds,
                                   TFrameKeeper* keeper, void* unit) {
  const TRulesetSnapshot* snapshot = rulesetReader_.Get();
  const TPipelineSettings& settings = *settingsReader_.Get();
  if (parallel_) {
    parallel_->Add(rulesetReader_.Shared(), settings.InternalNetwork, frame, capturedLength,
                   wireLength, seconds, microseconds, keeper, unit);
    return;
  }
  TDecodedPacket packet;
  hits_.clear();
  matcher_.Match(snapshot, settings.InternalNetwork, frame, capturedLength, wireLength, packet,
                 hits_);
  Deliver(snapshot, packet, hits_, frame, capturedLength, wireLength, seconds, microseconds, true);
}

void TPacketPipeline::SetMatchThreads(unsigned threads) {
  parallel_.reset();
  if (threads <= 1) return;
  parallel_ = std::make_unique<TParallelMatcher>(threads, false, [this](const TMatchedFrame& m) {
    Deliver(m.Snapshot, *m.Packet, m.Hits, m.Bytes, m.CapturedLength, m.WireLength, m.Seconds,
            m.Microseconds, m.LastOfBatch);
  });
}

void TPacketPipeline::ReadDone(int frames, bool last) {
  if (parallel_) parallel_->ReadDone(frames, last);
  if (statistics_) statistics_->ReadDone(frames == 0 || last);
}

void TPacketPipeline::Deliver(const TRulesetSnapshot* snapshot, const TDecodedPacket& packet,
                              std::span<const TRuleHit> hits, const uint8_t* frame,
                              uint32_t capturedLength, uint32_t wireLength, int64_t seconds,
                              int32_t microseconds, bool handOver) {
  const TPipelineSettings& settings = *settingsReader_.Get();
  const std::time_t now = frameTimes_ ? static_cast<std::time_t>(seconds) : std::time(nullptr);
  TStaged& st = staged_;
  if (!hits.empty() && snapshot->Stamps != st.Stamps) {
    // Rows of one hand-over point into one snapshot's stamps.
    if (!st.Rows.empty()) HandOver();
    st.Stamps = snapshot->Stamps;
  }
  const size_t firstRow = st.Rows.size();
  for (const TRuleHit& hit : hits) st.Rows.push_back(MakeIdsLogRow(*snapshot, hit, packet, now));
  const std::span<const TIdsLogRow> rows(st.Rows.data() + firstRow, hits.size());
  // The files take every frame and row, whatever the display filter shows.
  if (logs_) logs_->Frame(rows, frame, capturedLength, wireLength, now);
  if (statistics_) statistics_->Count(snapshot, packet, hits, wireLength, seconds);
  if (!hits.empty()) {
    TStagedAlert& alert = st.Alerts.emplace_back();
    alert.RowsEnd = st.Rows.size();
    if (alertFrameLimitSeen_ > 0) {
      alert.Frame.Seconds = seconds;
      alert.Frame.Microseconds = microseconds;
      alert.Frame.WireLength = wireLength;
      alert.Frame.Bytes = slabs_.Copy(frame, capturedLength);
    }
  }
  st.Hits += hits.size();
  ShowInMonitor(packet, settings.Filter, now);
  ++st.Frames;
  // The full wire length: offloaded frames can exceed the 16 bits the decoder keeps.
  st.Bytes += wireLength;
  if (handOver) HandOver();
}

void TPacketPipeline::HandOver() {
  TStaged& st = staged_;
  uint64_t notShown = 0;
  {
    // Counted under the same lock that hands the rows over, so a batch the UI takes never holds
    // a frame whose counts it cannot see yet.
    std::lock_guard lock(batchMutex_);
    alertFrameLimitSeen_ = alertFrameLimit_;
    size_t begin = 0;
    for (TStagedAlert& alert : st.Alerts) {
      // A UI thread that falls behind gets the rows that fit and a count of the others.
      const size_t count = alert.RowsEnd - begin;
      const size_t room = maxPendingRows_ - std::min(maxPendingRows_, pendingRows_.size());
      const size_t shown = std::min(room, count);
      notShown += count - shown;
      if (shown != 0) {
        const uint32_t frameId = KeepAlertFrame(std::move(alert.Frame));
        if (st.Stamps && (pendingStamps_.empty() || pendingStamps_.back() != st.Stamps))
          pendingStamps_.push_back(st.Stamps);
        for (size_t i = begin; i < begin + shown; ++i) {
          st.Rows[i].FrameId = frameId;
          pendingRows_.push_back(std::move(st.Rows[i]));
        }
      }
      begin = alert.RowsEnd;
    }
    if (notShown) counters_.RowsNotShown.fetch_add(notShown, std::memory_order_relaxed);
    counters_.AlertCount.fetch_add(st.Hits, std::memory_order_relaxed);
    if (st.Filtered) counters_.FilteredCount.fetch_add(st.Filtered, std::memory_order_relaxed);
    counters_.PacketCount.fetch_add(st.Frames, std::memory_order_relaxed);
    counters_.ByteCount.fetch_add(st.Bytes, std::memory_order_relaxed);
    pendingFrames_ += st.Frames;
    // The shown frames, oldest first, into the slots of the traffic rows.
    const size_t slots = st.Shown.size();
    for (size_t i = 0; i < st.ShownCount; ++i) {
      const auto& [packet, time] = st.Shown[(st.ShownNext + slots - st.ShownCount + i) % slots];
      TPendingFrame& slot = ring_[ringNext_];
      slot.Packet = *packet;
      slot.ContentBytes.assign(packet->Content);
      slot.Packet.Content = slot.ContentBytes;
      slot.Time = time;
      ringNext_ = (ringNext_ + 1) % ring_.size();
      if (ringCount_ < ring_.size()) ++ringCount_;
    }
    if (state_ && state_->load(std::memory_order_acquire) == TCaptureState::Stopped)
      pendingWhileStopped_ = true;
  }
  st.Rows.clear();
  st.Alerts.clear();
  st.ShownNext = st.ShownCount = 0;
  st.Frames = st.Hits = st.Bytes = st.Filtered = 0;
}

uint32_t TPacketPipeline::KeepAlertFrame(TAlertFrame frame) {
  const uint64_t cost = TAlertFrameStore::Cost(frame);
  if (alertFrameLimit_ == 0 || cost > alertFrameLimit_) return 0;
  // Ids run from 1 up; 0 means "no frame".
  if (++lastFrameId_ == 0) lastFrameId_ = 1;
  frame.Id = lastFrameId_;
  pendingAlertBytes_ += cost;
  pendingAlertFrames_.push_back(std::move(frame));
  TrimWaitingAlertFrames();
  return lastFrameId_;
}

void TPacketPipeline::ShowInMonitor(const TDecodedPacket& packet, const TDisplayFilter& filter,
                                    std::time_t now) {
  const TDecodedPacket* texts = &packet;
  if (FilterComparesTexts(filter)) {
    // Frames are decoded without texts; an address or port filter compares the monitor's texts.
    filterTexts_ = packet;
    AddTexts(filterTexts_);
    texts = &filterTexts_;
  }
  const TFilterFields fields{texts->SourceAddress, texts->DestAddress, texts->SourcePort,
                             texts->DestPort, packet.Protocol};
  if (!DisplayFilterShows(filter, fields)) return;
  if (CountsAsFiltered(filter)) ++staged_.Filtered;
  TStaged& st = staged_;
  if (ring_.empty()) return;
  if (st.Shown.size() != ring_.size()) st.Shown.resize(ring_.size());
  st.Shown[st.ShownNext] = {&packet, now};
  st.ShownNext = (st.ShownNext + 1) % st.Shown.size();
  if (st.ShownCount < st.Shown.size()) ++st.ShownCount;
}

void TPacketPipeline::TakeAlertFrames(TPipelineBatch& out) {
  out.AlertFrames.clear();
  for (auto row = out.LogRows.rbegin(); row != out.LogRows.rend(); ++row) {
    if (row->FrameId != 0) {
      lastFrameIdOut_ = row->FrameId;
      break;
    }
  }
  // Only the frames of the rows handed out: a UI that lags takes no more frames per batch than
  // rows, where taking all that wait would move, and evict from its store, the whole frame limit
  // every tick. Ids are compared as serial numbers, since they run round after 2^32 frames.
  std::lock_guard lock(batchMutex_);
  while (!pendingAlertFrames_.empty() &&
         static_cast<int32_t>(pendingAlertFrames_.front().Id - lastFrameIdOut_) <= 0) {
    pendingAlertBytes_ -= TAlertFrameStore::Cost(pendingAlertFrames_.front());
    out.AlertFrames.push_back(std::move(pendingAlertFrames_.front()));
    pendingAlertFrames_.pop_front();
  }
}

void TPacketPipeline::TakeBatch(TPipelineBatch& out, size_t maxLogRows) {
  out.LogRows.clear();
  out.MonitorRows.clear();
  // A burst leaves big lists behind that would circulate between the worker and the UI for the
  // rest of the run; they go, and the next burst grows new ones.
  if (out.LogRows.capacity() > kKeptHandOverRows) std::vector<TIdsLogRow>().swap(out.LogRows);
  if (backlogFirst_ == backlog_.size() && backlog_.capacity() > kKeptHandOverRows) {
    std::vector<TIdsLogRow>().swap(backlog_);
    backlogFirst_ = 0;
  }
  std::vector<TPendingFrame> frames;
  {
    std::lock_guard lock(batchMutex_);
    // Rows come over in one swap once the previous ones are all handed out; meanwhile the
    // worker's rows wait in its own list.
    if (backlogFirst_ == backlog_.size()) {
      backlog_.clear();
      backlogFirst_ = 0;
      backlog_.swap(pendingRows_);
      backlogStamps_.swap(pendingStamps_);
      pendingStamps_.clear();
    }
    out.MoreWaiting = !pendingRows_.empty();
    out.Frames = pendingFrames_;
    out.HandledWhileStopped = pendingWhileStopped_;
    pendingFrames_ = 0;
    pendingWhileStopped_ = false;
    frames.reserve(ringCount_);
    const size_t slots = ring_.empty() ? 1 : ring_.size();
    const size_t first = (ringNext_ + slots - ringCount_) % slots;
    for (size_t i = 0; i < ringCount_; ++i) {
      TPendingFrame& slot = ring_[(first + i) % ring_.size()];
      frames.push_back({slot.Packet, slot.ContentBytes, slot.Time});
    }
    ringCount_ = 0;
  }
  // Outside the lock: at most maxLogRows of the backlog.
  const size_t taken = std::min(backlog_.size() - backlogFirst_, maxLogRows);
  if (backlogFirst_ == 0 && taken == backlog_.size()) {
    out.LogRows.swap(backlog_);
    backlog_.clear();
  } else {
    const auto first = backlog_.begin() + static_cast<std::ptrdiff_t>(backlogFirst_);
    out.LogRows.assign(std::make_move_iterator(first),
                       std::make_move_iterator(first + static_cast<std::ptrdiff_t>(taken)));
    backlogFirst_ += taken;
  }
  out.MoreWaiting = out.MoreWaiting || backlogFirst_ < backlog_.size();
  TakeAlertFrames(out);
  // The rows handed out point into these stamps; rows still waiting too, so they stay until the
  // backlog is empty.
  out.Stamps = backlogStamps_;
  if (backlogFirst_ == backlog_.size()) backlogStamps_.clear();
  // Texts are built here, on the UI thread, and only for the rows that will be shown.
  out.MonitorRows.reserve(frames.size());
  for (TPendingFrame& f : frames) {
    f.Packet.Content = f.ContentBytes;
    AddTexts(f.Packet);
    out.MonitorRows.push_back(MakeMonitorRow(f.Packet, f.Time, names_));
  }
}

}  // namespace tarn
