// Where the log writer's thread hands its records: a log file (TLogFile) or the syslog targets
// (TSyslogSink). Every call but Options comes from the writer's thread once it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "logs/LineFormat.h"
#include "logs/LogRecord.h"

namespace tarn {

// Records of other threads than the capture worker (capture events) that may wait for the writer.
inline constexpr size_t kDefaultLogQueue = 16384;
// Bytes of the capture worker's lines that may wait, frames included: about 130 ms of a saturated
// gigabit link. Bounded in bytes, so that large frames cannot make the lane take more memory.
inline constexpr size_t kDefaultLogQueueBytes = size_t{16} << 20;

struct TLogFileOptions {
  std::string Label;  // how messages name the log: "Standard Logfile", "IDS Logfile"
  std::string Path;
  uint64_t MaxBytes = 0;  // 0: no limit
  TFormat Format = TFormat::Tsv;
  size_t Capacity = kDefaultLogQueue;
  size_t CapacityBytes = kDefaultLogQueueBytes;  // of the capture worker's lines
};

class TLogSink {
 public:
  explicit TLogSink(TLogFileOptions options) : options_(std::move(options)) {}
  virtual ~TLogSink() = default;
  TLogSink(const TLogSink&) = delete;
  TLogSink& operator=(const TLogSink&) = delete;

  const TLogFileOptions& Options() const { return options_; }
  virtual bool IsOpen() const = 0;
  // Takes the record; false once the sink has failed for good (Failure says why).
  virtual bool Append(const TLogRecord& record) = 0;
  // After each batch of records, and at least every few tens of milliseconds while none come.
  virtual bool Flush() = 0;
  virtual void Close() = 0;
  virtual const std::string& Failure() const = 0;

 protected:
  TLogFileOptions options_;
};

}  // namespace tarn
