// What happens to one captured frame (HandlePacket, on the capture worker thread): decode, match
// against the loaded rule sets, ShowInMonitor, count. The worker never touches a widget: the IDS
// log rows and traffic rows it produces wait in a batch that the UI thread takes every few tens
// of milliseconds. Rows and their order are exactly those of the per-frame handling; only the
// moment they are painted is batched.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "analysis/DisplayFilter.h"
#include "analysis/FrameMatcher.h"
#include "analysis/Matcher.h"
#include "analysis/MonitorRow.h"
#include "analysis/ParallelMatcher.h"
#include "analysis/Published.h"
#include "analysis/RulesetSnapshot.h"
#include "logs/AlertFrameStore.h"
#include "logs/IdsLogRow.h"
#include "pipeline/CaptureControl.h"

namespace tarn {

class TProtocolNames;
class TCaptureLogFiles;
class TTrafficStatistics;

// Everything handled since the previous batch was taken.
struct TPipelineBatch {
  std::vector<TIdsLogRow> LogRows;
  // The frames behind LogRows (each once, in arrival order; the newest that fit the frame
  // limit; rows that wait keep their frames waiting) and the rule stamps the rows point into.
  std::vector<TAlertFrame> AlertFrames;
  std::vector<std::shared_ptr<const TRuleStamps>> Stamps;
  // The newest traffic rows, oldest first: at most MaxMonitorRows, because a list that never
  // holds more than that would drop the older ones at once anyway.
  std::vector<TMonitorRow> MonitorRows;
  uint64_t Frames = 0;
  // IDS log rows beyond the batch's limit wait for the next batch, in order.
  bool MoreWaiting = false;
  // A frame was handled after capture control had already switched to Stopped (while the
  // worker was being stopped). Its status update clears the counters, as every status update
  // while Stopped does.
  bool HandledWhileStopped = false;
};

// The values the UI publishes for the worker.
struct TPipelineSettings {
  std::string InternalNetwork;
  TDisplayFilter Filter;
};

// The most IDS log rows that wait for the UI thread on the worker's side; as many more may wait
// on the UI side, taken over in one swap. 64 bytes a row: 32 MiB each. Beyond it a row is counted
// in TCaptureCounters::RowsNotShown instead, and the worker never waits for the UI.
inline constexpr size_t kMaxPendingRows = 512 * 1024;
// The room for waiting rows that a hand-over list keeps once it is empty again: a few ticks'
// worth of a flood.
inline constexpr size_t kKeptHandOverRows = 64 * 1024;

class TPacketPipeline {
 public:
  // state: the capture state as capture control publishes it (null: never Stopped).
  TPacketPipeline(TCaptureCounters& counters, const TProtocolNames& names,
                  const std::atomic<TCaptureState>* state = nullptr,
                  int maxMonitorRows = kMaxMonitorRows, size_t maxPendingRows = kMaxPendingRows);

  // UI thread. A reload swaps the whole snapshot; the next frame matches against it.
  void SetRulesets(std::shared_ptr<const TRulesetSnapshot> snapshot);
  void SetInternalNetwork(std::string internalNetwork);
  void SetDisplayFilter(TDisplayFilter filter);
  // Before capture starts: where every frame and every IDS log row is also written (null: none).
  void SetLogFiles(TCaptureLogFiles* logs) { logs_ = logs; }
  // Before capture starts: where every frame is also counted for the statistics (null: nowhere).
  void SetStatistics(TTrafficStatistics* statistics) { statistics_ = statistics; }
  // UI thread: the bytes of alerted frames that may wait for the UI, the frame store's limit
  // (kDefaultAlertFrameBytes until set); 0 copies no frame.
  void SetAlertFrameLimit(uint64_t bytes);

  // UI thread: moves everything handled since the last call into `out` (which is overwritten),
  // but at most maxLogRows IDS log rows: the others stay, oldest first, for the next call, so
  // that a flood of alerts cannot hold the UI thread for longer than that many rows take.
  void TakeBatch(TPipelineBatch& out, size_t maxLogRows = SIZE_MAX);

  // Before capture starts: decoding and matching on this many threads, the capture worker's
  // included. With more than one, frames are matched in batches and handed on in arrival order,
  // exactly as one thread hands them on; ReadDone must then follow every read.
  void SetMatchThreads(unsigned threads);
  // Before capture starts: rows and log lines stamped with each frame's own capture time (a
  // capture file read at full speed) instead of the time it is handled (a live adapter).
  void SetFrameTimes(bool frameTimes) { frameTimes_ = frameTimes; }
  // Capture worker thread, after each read of the adapter or file (Tzniffer::OnReadDone): the
  // frames the match threads hold are handed on, all of them when the read brought nothing or
  // was the last.
  void ReadDone(int frames, bool last);

  // Capture worker thread, one frame at a time, in arrival order.
  // seconds, microseconds: the capture time, kept with an alerted frame; without them the
  // frame is stamped with the current time.
  void HandlePacket(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength);
  // keeper, unit: as TCapturedFrame gives them (the bytes may then be held, not copied).
  void HandlePacket(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                    int64_t seconds, int32_t microseconds, TFrameKeeper* keeper = nullptr,
                    void* unit = nullptr);

 private:
  // A shown frame kept until the UI builds its row: the decoded fields with a copy of the
  // content, whose buffer is reused from slot to slot.
  struct TPendingFrame {
    TDecodedPacket Packet;
    std::string ContentBytes;
    std::time_t Time = 0;
  };

  // A frame with IDS log rows, staged on the worker until the next hand-over.
  struct TStagedAlert {
    size_t RowsEnd = 0;  // its rows end here in TStaged::Rows, and begin where the previous end
    TAlertFrame Frame;   // its bytes, when alerted frames are kept
  };
  // What the worker handled since its last hand-over to the UI side: a batch of the match
  // threads, or one frame on the single-thread path. Handed over under one lock, with one add
  // per counter, instead of once per frame.
  struct TStaged {
    std::vector<TIdsLogRow> Rows;
    std::vector<TStagedAlert> Alerts;
    std::shared_ptr<const TRuleStamps> Stamps;  // the rule stamps Rows point into
    // The newest shown frames, in a ring of the monitor's size: they stay alive until the
    // hand-over, which copies only them (frames shown and overwritten before it never are).
    std::vector<std::pair<const TDecodedPacket*, std::time_t>> Shown;
    size_t ShownNext = 0;
    size_t ShownCount = 0;
    uint64_t Frames = 0;
    uint64_t Hits = 0;
    uint64_t Bytes = 0;
    uint64_t Filtered = 0;
  };

  // Everything after matching: the rows, the log files, the alerted frame, the counters and the
  // traffic monitor. Capture worker thread, frame by frame in arrival order; handOver: the
  // frames staged so far (this one included) go to the UI side now, as the next frame may not
  // keep the earlier ones alive.
  void Deliver(const TRulesetSnapshot* snapshot, const TDecodedPacket& packet,
               std::span<const TRuleHit> hits, const uint8_t* frame, uint32_t capturedLength,
               uint32_t wireLength, int64_t seconds, int32_t microseconds, bool handOver);
  // Moves the staged rows, frames and counts over to the UI side, under batchMutex_.
  void HandOver();
  // Queues an alerted frame for the UI under a new id; 0 when frames are not kept. Called with
  // batchMutex_ held.
  uint32_t KeepAlertFrame(TAlertFrame frame);
  // Under batchMutex_: the oldest waiting frames go beyond a quarter of the limit.
  void TrimWaitingAlertFrames();
  // UI thread: the waiting frames behind out.LogRows, and any older ones.
  void TakeAlertFrames(TPipelineBatch& out);
  // Display filter and FilteredCount; a shown frame is staged for the traffic monitor.
  void ShowInMonitor(const TDecodedPacket& packet, const TDisplayFilter& filter, std::time_t now);
  void PublishSettings();

  TCaptureCounters& counters_;
  const TProtocolNames& names_;
  const std::atomic<TCaptureState>* state_;
  const size_t maxMonitorRows_;
  const size_t maxPendingRows_;

  TPublished<TRulesetSnapshot> rulesets_;
  TPublished<TPipelineSettings> settings_;
  TPipelineSettings uiSettings_;  // UI thread's copy, republished whole on each change

  // Worker thread only.
  TPublishedReader<TRulesetSnapshot> rulesetReader_{rulesets_};
  TPublishedReader<TPipelineSettings> settingsReader_{settings_};
  std::vector<TRuleHit> hits_;
  TStaged staged_;
  TFrameSlabs slabs_;           // the bytes of alerted frames
  TDecodedPacket filterTexts_;  // a frame with the texts an address or port filter compares
  // Frames are decoded without texts: the few shown in the monitor get theirs on the UI thread.
  TFrameMatcher matcher_{false};
  std::unique_ptr<TParallelMatcher> parallel_;  // with more than one match thread
  bool frameTimes_ = false;
  TCaptureLogFiles* logs_ = nullptr;
  TTrafficStatistics* statistics_ = nullptr;
  uint64_t alertFrameLimitSeen_ = kDefaultAlertFrameBytes;  // the limit as of the last frame

  // Shared between the worker and the UI thread.
  std::mutex batchMutex_;
  std::vector<TIdsLogRow> pendingRows_;
  std::deque<TAlertFrame> pendingAlertFrames_;
  uint64_t pendingAlertBytes_ = 0;
  uint64_t alertFrameLimit_ = kDefaultAlertFrameBytes;
  uint32_t lastFrameId_ = 0;
  std::vector<std::shared_ptr<const TRuleStamps>> pendingStamps_;
  std::vector<TPendingFrame> ring_;  // maxMonitorRows_ slots
  size_t ringNext_ = 0;              // slot of the next shown frame
  size_t ringCount_ = 0;             // shown frames waiting, at most the slot count
  uint64_t pendingFrames_ = 0;
  bool pendingWhileStopped_ = false;

  // UI thread only: the rows taken over from the worker in one swap and handed out in limited
  // batches, so that neither side ever moves the rows still waiting; with the stamps they point
  // into.
  std::vector<TIdsLogRow> backlog_;
  size_t backlogFirst_ = 0;  // rows before it were handed out
  std::vector<std::shared_ptr<const TRuleStamps>> backlogStamps_;
  uint32_t lastFrameIdOut_ = 0;  // the frame of the newest row handed out that had one
};

}  // namespace tarn
