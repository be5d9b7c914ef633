// One log file written by a thread of its own. Producers (the capture worker, the UI thread) put
// records into a bounded queue and never wait for the disk: when the queue is full the record is
// dropped and counted. The thread builds the lines and appends them in writes of whole lines, so
// a line is never split by another writer and the file never ends in a half line of ours, also
// when the disk fills (the written part of the unfinished line is cut off again).
//
// With a size limit, a line that would take the file past it first renames the file to NAME.1
// (replacing an older one) and begins a new NAME, so at most about twice the limit is on disk.
// A write error stops the log: the file is closed, later records are ignored, and TakeFailure
// says why once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logs/LineFormat.h"
#include "logs/LogLines.h"
#include "logs/LogRecord.h"

namespace tarn {

class TProtocolNames;

// Records that may wait for the writer: about 75 ms of a saturated gigabit link of 512-byte frames.
inline constexpr size_t kDefaultLogQueue = 16384;

struct TLogFileOptions {
  std::string Label;  // how messages name the log: "Standard Logfile", "IDS Logfile"
  std::string Path;
  uint64_t MaxBytes = 0;  // 0: no limit
  TFormat Format = TFormat::Tsv;
  size_t Capacity = kDefaultLogQueue;
};

// JSON lines for a file named *.json or *.jsonl, tab-separated lines otherwise.
TFormat LogFormatFor(const std::string& path);

class TLogFileWriter {
 public:
  // Opens path for appending (created when missing) and starts the thread. Links are followed
  // only as saving does (ResolveWriteTarget); anything but a regular file, and a file system
  // without a free block, are refused. Throws std::runtime_error naming the file and the reason.
  // names: for the traffic lines' protocol names; must outlive the writer.
  TLogFileWriter(TLogFileOptions options, const TProtocolNames& names);
  ~TLogFileWriter();
  TLogFileWriter(const TLogFileWriter&) = delete;
  TLogFileWriter& operator=(const TLogFileWriter&) = delete;

  // Any thread: fill(TLogRecord&) sets the fields of the line's record. False when the record
  // was dropped (queue full: counted) or the log has stopped.
  template <typename F>
  bool Push(F&& fill) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (count_ >= options_.Capacity) {
      ++dropped_;
      return false;
    }
    if (count_ == filling_.size()) filling_.emplace_back();
    fill(filling_[count_++]);
    // The thread is woken in batches; a quiet log reaches the disk on the thread's own timer.
    if (count_ == wakeAt_ || count_ == options_.Capacity) wake_.notify_one();
    return true;
  }

  // Writes every record still queued, ends the thread and closes the file. Later pushes are
  // ignored. Called again, does nothing.
  void Close();

  const TLogFileOptions& Options() const { return options_; }
  uint64_t Dropped() const;
  // The reason the log stopped (naming the file), once; empty when it did not or was told.
  std::string TakeFailure();

 private:
  void Run();
  void WriteRecords(size_t count);
  void AppendLine(TLogRecord& record);
  bool Flush();
  bool Rotate();
  void OpenFile();
  void Fail(const std::string& what, int err);

  TLogFileOptions options_;
  const TProtocolNames& names_;
  std::string target_;  // the file written: Path or the end of its links
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::string out_;   // whole lines waiting for one write
  std::string line_;  // the line being built
  TIdsLineFormatter idsLines_;
  TMonitorLineFormatter trafficLines_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TLogRecord> filling_;  // producers' side; count_ records in use
  std::vector<TLogRecord> writing_;  // the thread's side
  size_t count_ = 0;
  size_t wakeAt_ = 1;
  uint64_t dropped_ = 0;
  bool stopped_ = false;  // a write error, or Close
  bool closing_ = false;
  std::string failure_;
  std::thread thread_;
};

}  // namespace tarn
