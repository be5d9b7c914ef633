// The capture object and its worker thread.
#include "capture/Redidiv.h"

#include <chrono>
#include <exception>

#include "capture/PcapSource.h"

namespace tarn {

// Terminate then join, so the thread never runs on after its object is gone.
TRedidivThread::~TRedidivThread() {
  Terminate();
  WaitFor();
}

void TRedidivThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TRedidivThread::Terminate() {
  {
    std::lock_guard lock(pauseMutex_);
    // Set under pauseMutex_, so a waiter in Pause or WaitWhileSuspended cannot check its condition
    // and then miss the notify. Wake then ends a Read that is waiting on the adapter.
    terminated_.store(true, std::memory_order_release);
  }
  pauseWake_.notify_all();
  if (owner_.handle_ && owner_.handle_->Source) owner_.handle_->Source->Wake();
}

void TRedidivThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TRedidivThread::Pause() {
  std::unique_lock lock(pauseMutex_);
  // Waits at most one read timeout (100 ms) before the failing read is retried; Terminate cuts the
  // wait short.
  pauseWake_.wait_for(lock, std::chrono::milliseconds(kReadTimeoutMs),
                      [this] { return Terminated(); });
}

void TRedidivThread::Resume() {
  { std::lock_guard lock(pauseMutex_); }
  pauseWake_.notify_all();
}

void TRedidivThread::WaitWhileSuspended() {
  if (!owner_.Suspended()) return;
  // What was read before the hold is handed on in full, as after a read that brought nothing.
  owner_.ReadDone(0, false);
  std::unique_lock lock(pauseMutex_);
  pauseWake_.wait(lock, [this] { return Terminated() || !owner_.Suspended(); });
}

void TRedidivThread::Execute() {
  TCaptureHandle& handle = *owner_.handle_;
  using Clock = std::chrono::steady_clock;
  // Statistics are published about once a second, plus once more at the end.
  auto statsDue = Clock::now() + std::chrono::seconds(1);
  while (!Terminated()) {
    WaitWhileSuspended();
    if (Terminated()) break;
    const int read = CaptureRead(handle, &Tzniffer::DispatchFrame, &owner_);
    owner_.ReadDone(read > 0 ? read : 0, false);
    // Progress is stored in atomics so that other threads can read it while this thread is
    // reading.
    const TReadProgress progress = handle.Source->Progress();
    owner_.progressDone_.store(progress.Done, std::memory_order_relaxed);
    owner_.progressTotal_.store(progress.Total, std::memory_order_relaxed);
    if (read < 0) {
      const std::string error = handle.ErrorText + ": " + handle.Reason;
      owner_.NoteError(error);
      // A source that failed for good (an adapter that went away, a damaged file) ends the run;
      // the owner learns why through the end notification.
      if (handle.Source->AtEnd()) {
        owner_.NoteFailure(error);
        break;
      }
      // Anything else may pass, but would fail again at once: do not spin on it.
      Pause();
    }
    if (handle.Source->AtEnd()) break;
    if (Clock::now() >= statsDue) {
      owner_.NoteStatistics(handle.Source->Stats());
      statsDue = Clock::now() + std::chrono::seconds(1);
    }
  }
  // Stop and Pause lose nothing the adapter had taken in before them: Deactivate returns once
  // those frames are handled too.
  if (Terminated() && !handle.Source->AtEnd() &&
      CaptureDrain(handle, &Tzniffer::DispatchFrame, &owner_) < 0) {
    owner_.NoteError(handle.ErrorText + ": " + handle.Reason);
  }
  // The final ReadDone (last true) comes before finished_ and OnTerminate, so handlers see all
  // frames before the end notification.
  owner_.ReadDone(0, true);
  owner_.NoteStatistics(handle.Source->Stats());
  finished_.store(true, std::memory_order_release);
  if (owner_.OnTerminate) owner_.OnTerminate();
}

Tzniffer::Tzniffer() : Tzniffer(LiveCaptureBackend()) {}

Tzniffer::Tzniffer(TCaptureBackend backend) : backend_(std::move(backend)) {
  std::string ignored;
  RefreshAdapters(ignored);
}

Tzniffer::~Tzniffer() {
  std::string ignored;
  Deactivate(ignored);
}

void Tzniffer::SetAdapterIndex(int32_t index) {
  if (index >= 0 && static_cast<size_t>(index) < adapterNames_.size()) adapterIndex_ = index;
}

bool Tzniffer::RefreshAdapters(std::string& /*message*/) {
  lastReason_.clear();
  std::vector<TAdapter> adapters = backend_.ListAdapters(lastReason_);
  adapterNames_.clear();
  adapterDescriptions_.clear();
  for (TAdapter& adapter : adapters) {
    adapterNames_.push_back(std::move(adapter.Name));
    // An adapter without a description shows its name instead.
    adapterDescriptions_.push_back(adapter.Description.empty() ? adapterNames_.back()
                                                               : std::move(adapter.Description));
  }
  // A shorter list must not leave the selection pointing past its end.
  if (static_cast<size_t>(adapterIndex_) >= adapterNames_.size()) adapterIndex_ = 0;
  return !adapterNames_.empty();
}

bool Tzniffer::Activate(std::string& message) {
  lastReason_.clear();
  if (Active() || handle_) {
    message = "Snooping already activated";
    return false;
  }
  if (captureFile_.empty() && static_cast<size_t>(adapterIndex_) >= adapterNames_.size()) {
    message = "Cannot Open Adapter \"\"";
    lastReason_ = "no adapter to open";
    return false;
  }
  std::unique_ptr<TPacketSource> source;
  // A capture file, when set, is used instead of the adapter list.
  if (!captureFile_.empty()) {
    std::string ignored;
    source = CaptureFileBackend(captureFile_).Open(captureFile_, ignored, lastReason_);
    if (!source) message = "Cannot open capture file \"" + captureFile_ + "\"";
  } else {
    source = backend_.Open(adapterNames_[static_cast<size_t>(adapterIndex_)], message, lastReason_);
  }
  if (!source) return false;
  if (!OnPacket) {
    // Closing here (the source goes out of scope) keeps a later Activate possible.
    message = "No Packet Read Callback function assigned";
    return false;
  }
  handle_ = std::make_unique<TCaptureHandle>();
  handle_->Source = std::move(source);
  {
    // Counters are reset under statusMutex_, because getters on other threads take it too.
    std::lock_guard lock(statusMutex_);
    stats_ = {};
    errorCount_ = 0;
    lastError_.clear();
    failure_.clear();
  }
  suspended_.store(false, std::memory_order_release);
  progressDone_.store(0, std::memory_order_relaxed);
  // The total is known at open, so progress is meaningful before the first read.
  progressTotal_.store(handle_->Source->Progress().Total, std::memory_order_relaxed);
  thread_ = std::make_unique<TRedidivThread>(*this);
  // active_ is set before the thread starts, so Execute and Deactivate always see an active
  // capture.
  active_.store(true, std::memory_order_release);
  thread_->Start();
  return true;
}

bool Tzniffer::Deactivate(std::string& message) {
  if (!Active()) {
    message = "Snooping not active";
    return false;
  }
  if (!thread_) {
    message = "No thread to stop";
    return false;
  }
  thread_->Terminate();
  thread_->WaitFor();
  thread_.reset();
  // The handle is closed only after the join, because the thread reads through it until it
  // finishes.
  CaptureClose(handle_);
  suspended_.store(false, std::memory_order_release);
  active_.store(false, std::memory_order_release);
  return true;
}

bool Tzniffer::Suspend(bool suspended) {
  // Only a capture file can be suspended. Resuming wakes the thread waiting in WaitWhileSuspended.
  if (captureFile_.empty() || !Active()) return false;
  suspended_.store(suspended, std::memory_order_release);
  if (!suspended && thread_) thread_->Resume();
  return true;
}

TCaptureStats Tzniffer::Statistics() const {
  std::lock_guard lock(statusMutex_);
  return stats_;
}

uint64_t Tzniffer::ErrorCount() const {
  std::lock_guard lock(statusMutex_);
  return errorCount_;
}

std::string Tzniffer::LastError() const {
  std::lock_guard lock(statusMutex_);
  return lastError_;
}

std::string Tzniffer::Failure() const {
  std::lock_guard lock(statusMutex_);
  return failure_;
}

void Tzniffer::NoteFailure(const std::string& text) {
  std::lock_guard lock(statusMutex_);
  failure_ = text;
}

void Tzniffer::NoteError(const std::string& text) {
  std::lock_guard lock(statusMutex_);
  ++errorCount_;
  lastError_ = text;
}

void Tzniffer::NoteStatistics(const TCaptureStats& stats) {
  // A failed query keeps the previous figures.
  if (!stats.Available) return;
  std::lock_guard lock(statusMutex_);
  stats_ = stats;
}

void Tzniffer::ReadDone(int frames, bool last) {
  if (!OnReadDone) return;
  // An exception must not leave the thread's function, where std::thread would call
  // std::terminate; instead it is counted as an error.
  try {
    OnReadDone(frames, last);
  } catch (const std::exception& e) {
    NoteError(std::string("OnReadDone: ") + e.what());
  } catch (...) {
    NoteError("OnReadDone: unknown exception");
  }
}

void Tzniffer::DispatchFrame(void* receiver, const TCapturedFrame& frame) {
  auto& self = *static_cast<Tzniffer*>(receiver);
  // The frame is copied into currentFrame_ before OnPacket runs.
  self.currentFrame_ = frame;
  // Nothing may unwind through libpcap's C frames; a failing handler costs one frame.
  try {
    self.OnPacket(frame.Data, frame.CapturedLength, frame.WireLength);
  } catch (const std::exception& e) {
    self.NoteError(std::string("OnPacket: ") + e.what());
  } catch (...) {
    self.NoteError("OnPacket: unknown exception");
  }
}

}  // namespace tarn
