// The log files of a capture written by one thread. Producers (the capture worker, the UI thread)
// put records into a bounded queue and never wait for the disk: when a file's share of the queue
// is full the record is dropped and counted. One thread serves every file, as the capture worker
// should keep a core of its own however many logs are on.
//
// A write error stops that file (see TLogFile): later records for it are ignored, and
// TakeFailure says why once; the other files go on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logs/LogFile.h"
#include "logs/LogRecord.h"

namespace tarn {

class TLogFileWriter {
 public:
  // Starts the thread for the opened files (at least one); file i of Push is files[i].
  explicit TLogFileWriter(std::vector<std::unique_ptr<TLogFile>> files);
  // One file, opened here (throws as TLogFile does).
  TLogFileWriter(TLogFileOptions options, const TProtocolNames& names);
  ~TLogFileWriter();
  TLogFileWriter(const TLogFileWriter&) = delete;
  TLogFileWriter& operator=(const TLogFileWriter&) = delete;

  // Any thread: fill(TLogRecord&) sets the fields of the line's record for file `file` (a
  // traffic record's Frame may point to the caller's bytes: the queue copies them). False when
  // the record was dropped (the file's Capacity records, or CapacityBytes of frames, wait
  // already: counted) or the file has stopped.
  template <typename F>
  bool Push(size_t file, F&& fill) {
    std::lock_guard lock(mutex_);
    return PushLocked(file, fill);
  }
  // Several records under one lock, as a frame's lines are: pushes(push) calls push(file, fill)
  // for each, which is Push without the lock.
  template <typename F>
  void PushSeveral(F&& pushes) {
    std::lock_guard lock(mutex_);
    pushes([this](size_t file, auto&& fill) { return this->PushLocked(file, fill); });
  }
  template <typename F>
  bool Push(F&& fill) {
    return Push(0, std::forward<F>(fill));
  }

  // Writes every record still queued, ends the thread and closes the files. Later pushes are
  // ignored. Called again, does nothing.
  void Close();

  size_t FileCount() const { return files_.size(); }
  const TLogFileOptions& Options(size_t file = 0) const { return files_[file]->Options(); }
  uint64_t Dropped(size_t file = 0) const;
  // The reason the file stopped (naming it), once; empty when it did not or was told.
  std::string TakeFailure(size_t file = 0);

 private:
  struct TFileState {
    size_t Capacity = 0;
    size_t Queued = 0;  // records of the file in filling_
    size_t CapacityBytes = 0;
    size_t QueuedBytes = 0;  // of their frames
    uint64_t Dropped = 0;
    bool Stopped = false;  // a write error, or Close
    std::string Failure;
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
    TLogRecord& record = filling_[count_];
    record.File = static_cast<uint8_t>(file);
    record.Frame = {};
    fill(record);
    if (!record.Frame.empty() && !KeepFrame(state, record)) {
      ++state.Dropped;
      return false;
    }
    ++count_;
    ++state.Queued;
    // The thread is woken in batches; a quiet log reaches the disk on the thread's own timer.
    if (count_ == wakeAt_ || state.Queued == state.Capacity) wake_.notify_one();
    return true;
  }

  // Copies the record's frame into the queue's memory; false when the file's share is full.
  bool KeepFrame(TFileState& state, TLogRecord& record);
  void Start();
  void Run();
  void WriteRecords(size_t count);

  std::vector<std::unique_ptr<TLogFile>> files_;  // the thread's, once started

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TFileState> states_;
  std::vector<TLogRecord> filling_;  // producers' side; count_ records in use
  std::vector<TLogRecord> writing_;  // the thread's side
  // The frames of the records, in one block per side: the worker's copies go to memory that the
  // queue keeps, not to the heap the worker allocates from.
  std::unique_ptr<char[]> fillingBytes_;
  std::unique_ptr<char[]> writingBytes_;
  size_t bytesUsed_ = 0;  // of fillingBytes_
  size_t count_ = 0;
  size_t wakeAt_ = 1;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace tarn
