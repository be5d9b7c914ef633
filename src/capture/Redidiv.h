// The capture object: the adapter lists, the selected adapter, and the worker thread that reads
// frames and hands each one to OnPacket, in arrival order and never two at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureBackend.h"
#include "capture/CaptureHandle.h"
#include "capture/PacketSource.h"

namespace tarn {

class Tzniffer;

// Reads for one Tzniffer until asked to terminate (or until a capture file is exhausted).
class TRedidivThread {
 public:
  explicit TRedidivThread(Tzniffer& owner) : owner_(owner) {}
  ~TRedidivThread();
  TRedidivThread(const TRedidivThread&) = delete;
  TRedidivThread& operator=(const TRedidivThread&) = delete;

  void Start();
  // Asks the body to end and wakes a read that is waiting; returns at once.
  void Terminate();
  // Waits until the body has ended.
  void WaitFor();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Wakes a body that waits while its owner is suspended.
  void Resume();
  // Whether the body has run to its end (by itself or asked to).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Execute();
  // Waits up to the read timeout, or less when termination is requested.
  void Pause();
  // Waits while the owner is suspended (until it resumes or termination is requested).
  void WaitWhileSuspended();

  Tzniffer& owner_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  std::thread thread_;
};

class Tzniffer {
 public:
  using TPacketHandler =
      std::function<void(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength)>;

  // Lists the machine's adapters (RefreshAdapters; its result is not needed).
  Tzniffer();
  explicit Tzniffer(TCaptureBackend backend);
  ~Tzniffer();
  Tzniffer(const Tzniffer&) = delete;
  Tzniffer& operator=(const Tzniffer&) = delete;

  const std::vector<std::string>& AdapterNames() const { return adapterNames_; }
  const std::vector<std::string>& AdapterDescriptions() const { return adapterDescriptions_; }
  int32_t AdapterIndex() const { return adapterIndex_; }
  // Takes index only when it names an adapter of the list.
  void SetAdapterIndex(int32_t index);

  // Reads the adapter list again. False when no adapter was found (message left alone, the
  // reason, when the list could not be read, in LastReason()).
  bool RefreshAdapters(std::string& message);
  // Opens the selected adapter and starts the worker. False with message (and LastReason()).
  bool Activate(std::string& message);
  // Stops the worker, waits for it and closes the adapter. Returns once the frames the adapter
  // had taken in are handed to OnPacket: within about the read timeout (two at most, while the
  // kernel still holds some) plus the time to handle them.
  bool Deactivate(std::string& message);
  // From a successful Activate until Deactivate (also after a capture file has run out).
  bool Active() const { return active_.load(std::memory_order_acquire); }
  // A capture file for the next Activate to read in place of the selected adapter; empty (the
  // default) reads the adapter. Set while not Active.
  void SetCaptureFile(std::string path) { captureFile_ = std::move(path); }
  const std::string& CaptureFile() const { return captureFile_; }
  // Holds the reading of a capture file between two reads, the file kept open where it stands
  // (true), or lets it go on (false); the frames read before the hold are handed on in full
  // first (OnReadDone). False, changing nothing, for an adapter: its frames would be lost.
  bool Suspend(bool suspended);
  bool Suspended() const { return suspended_.load(std::memory_order_acquire); }
  // Active, with the worker at its end already: a capture file ran out or the adapter failed,
  // and no Deactivate followed yet. Tells a current end notification from one of a run since
  // closed (UI thread).
  bool WorkerEnded() const { return Active() && thread_ && thread_->Finished(); }
  // How far the capture file has been read, as of the worker's last read (any thread).
  TReadProgress Progress() const {
    return {progressDone_.load(std::memory_order_relaxed),
            progressTotal_.load(std::memory_order_relaxed)};
  }

  // Assign before Activate; called on the worker thread.
  TPacketHandler OnPacket;
  // Called on the worker thread after every read of the adapter or file with the number of
  // frames that read handed to OnPacket (0 when it timed out or failed), and once more with
  // last = true after the run's last frame, before OnTerminate: a handler that holds frames back
  // hands them on here.
  std::function<void(int frames, bool last)> OnReadDone;
  // The end notification: called on the worker thread as its last act, also when a capture file
  // ends or the adapter fails by itself (see Failure). A window posts it to its own thread; it
  // must not wait for the thread that calls Deactivate.
  std::function<void()> OnTerminate;

  // libpcap's reason for the last failure of Activate or RefreshAdapters ("" when none was given).
  const std::string& LastReason() const { return lastReason_; }
  // The frame being handed to OnPacket (its time stamp, mainly); read only inside OnPacket.
  const TCapturedFrame& CurrentFrame() const { return currentFrame_; }
  // The kernel's counters: refreshed about once a second while capturing, final after the
  // worker ended, kept until the next Activate.
  TCaptureStats Statistics() const;
  // Read errors and exceptions out of OnPacket since Activate, and the last one's text.
  uint64_t ErrorCount() const;
  std::string LastError() const;
  // The read error that ended the worker by itself (the adapter went away, the file is damaged),
  // as "Read Error: ...: " and libpcap's reason; empty while it reads, after a stop, and when a
  // file simply ran out. Kept until the next Activate.
  std::string Failure() const;

 private:
  friend class TRedidivThread;
  static void DispatchFrame(void* receiver, const TCapturedFrame& frame);
  void ReadDone(int frames, bool last);
  void NoteError(const std::string& text);
  void NoteFailure(const std::string& text);
  void NoteStatistics(const TCaptureStats& stats);

  TCaptureBackend backend_;
  std::string captureFile_;
  std::atomic<bool> suspended_{false};
  std::atomic<uint64_t> progressDone_{0};
  std::atomic<uint64_t> progressTotal_{0};
  std::unique_ptr<TCaptureHandle> handle_;
  std::vector<std::string> adapterNames_;
  std::vector<std::string> adapterDescriptions_;
  int32_t adapterIndex_ = 0;
  std::unique_ptr<TRedidivThread> thread_;
  std::atomic<bool> active_{false};
  std::string lastReason_;
  TCapturedFrame currentFrame_;

  mutable std::mutex statusMutex_;
  TCaptureStats stats_;
  uint64_t errorCount_ = 0;
  std::string lastError_;
  std::string failure_;
};

}  // namespace tarn
