// The log files of a capture (and the syslog targets, a sink like a file) written by one thread.
// Producers never wait for the disk: the capture worker copies each frame's lines into a lane per
// file, other threads (the UI's capture events) put records into a bounded queue, and a record that
// finds no room is dropped and counted. One thread serves every file, as the capture worker should
// keep a core of its own however many logs are on.
//
// A write error stops that file (see TLogFile): later records for it are ignored, and
// TakeFailure says why once; the other files go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logs/IdsLogRow.h"
#include "logs/LogFile.h"
#include "logs/LogLane.h"
#include "logs/LogRecord.h"
#include "logs/LogSink.h"

namespace tarn {

class TLogFileWriter {
 public:
  // Starts the thread for the opened files (at least one); file i of Push is files[i].
  explicit TLogFileWriter(std::vector<std::unique_ptr<TLogSink>> files);
  explicit TLogFileWriter(std::vector<std::unique_ptr<TLogFile>> files);
  // One file, opened here (throws as TLogFile does).
  TLogFileWriter(TLogFileOptions options, const TProtocolNames& names);
  ~TLogFileWriter();
  TLogFileWriter(const TLogFileWriter&) = delete;
  TLogFileWriter& operator=(const TLogFileWriter&) = delete;

  // Any thread: fill(TLogRecord&) sets the fields of an Event or Alert record for file `file`.
  // False when the record was dropped (the file's Capacity records wait already: counted) or
  // the file has stopped. The line comes after the lines of every frame pushed before.
  template <typename F>
  bool Push(size_t file, F&& fill) {
    std::lock_guard lock(mutex_);
    return PushLocked(file, fill);
  }
  template <typename F>
  bool Push(F&& fill) {
    return Push(0, std::forward<F>(fill));
  }

  // One thread at a time (the capture worker): the lines of a frame, copied into the file's
  // lane without a lock. False when the record was dropped (the lane is full: counted) or the
  // file has stopped. FramePushed after each frame wakes the thread when enough waits.
  bool PushTraffic(size_t file, std::time_t when, const uint8_t* frame, uint32_t capturedLength,
                   uint32_t wireLength);
  bool PushAlert(size_t file, const TIdsLogRow& row);
  void FramePushed() {
    if (++framesSinceWake_ >= kFramesPerWake) WakeForFrames();
  }
  // The same thread, for a producer that may wait rather than drop (a scan of a file): returns
  // once the file's lane is less than half full, or the file has stopped.
  void WaitForRoom(size_t file);

  // Writes every record still queued, ends the thread and closes the files. Later pushes are
  // ignored. Called again, does nothing.
  void Close();

  size_t FileCount() const { return files_.size(); }
  const TLogFileOptions& Options(size_t file = 0) const { return files_[file]->Options(); }
  uint64_t Dropped(size_t file = 0) const;
  // The reason the file stopped (naming it), once; empty when it did not or was told.
  std::string TakeFailure(size_t file = 0);

 private:
  static constexpr unsigned kFramesPerWake = 512;

  struct TFileState {
    size_t Capacity = 0;
    size_t Queued = 0;  // records of the file in filling_
    uint64_t Dropped = 0;
    bool Stopped = false;  // a write error, or Close
    std::string Failure;
  };
  // A file's frame lines: the worker's side of them.
  struct TFrameLane {
    explicit TFrameLane(size_t bytes) : Lane(bytes) {}
    TLogLane Lane;
    std::atomic<bool> Stopped{false};
    std::atomic<uint64_t> Dropped{0};  // added to by the producer only
  };
  struct TQueued {
    TLogRecord Record;
    uint64_t LaneMark = 0;  // the file's lane position when pushed: its lines come first
  };

  template <typename F>
  bool PushLocked(size_t file, F& fill) {
    TFileState& state = states_[file];
    if (state.Stopped) return false;
    if (state.Queued >= state.Capacity) {
      ++state.Dropped;
      return false;
    }
    if (count_ == filling_.size()) filling_.emplace_back();
    TQueued& queued = filling_[count_];
    queued.Record.File = static_cast<uint8_t>(file);
    queued.Record.Error = false;  // the slot's last record may have been one
    fill(queued.Record);
    queued.Record.Frame = {};  // frames come through PushTraffic, which copies them
    queued.LaneMark = lanes_[file]->Lane.Published();
    ++count_;
    ++state.Queued;
    // The thread is woken in batches; a quiet log reaches the disk on the thread's own timer.
    if (count_ == wakeAt_ || state.Queued == state.Capacity) wake_.notify_one();
    return true;
  }

  char* ReserveFrameLine(size_t file, uint32_t size, TLogRecordKind kind);
  void WakeForFrames();
  void Start();
  void Run();
  bool LanesWaiting() const;
  void WriteRecords(size_t count, const std::vector<uint64_t>& laneEnds);
  void WriteLane(size_t file, uint64_t end);
  void Write(size_t file, const TLogRecord& record);
  void Stop(size_t file);

  std::vector<std::unique_ptr<TLogSink>> files_;  // the thread's, once started
  std::vector<std::unique_ptr<TFrameLane>> lanes_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TFileState> states_;
  std::vector<TQueued> filling_;  // producers' side; count_ records in use
  std::vector<TQueued> writing_;  // the thread's side
  size_t count_ = 0;
  size_t wakeAt_ = 1;
  bool closing_ = false;
  bool framesWaiting_ = false;  // the worker asked for the thread
  std::atomic<bool> asleep_{false};
  unsigned framesSinceWake_ = 0;  // the worker's own
  // The thread's: the record a lane's bytes are read into, and the message text of its alerts.
  TLogRecord laneRecord_;
  std::shared_ptr<std::string> laneMessage_;
  std::thread thread_;
};

}  // namespace tarn
