// One log file as its writer thread keeps it: lines built from records and appended in writes of
// whole lines, so a line is never split by another writer and the file never ends in a half line
// of ours, also when the disk fills (the written part of the unfinished line is cut off again).
//
// With a size limit, a line that would take the file past it first renames the file to NAME.1
// (replacing an older one) and begins a new NAME, so at most about twice the limit is on disk.
// The first write error closes the file for good.
#pragma once

#include <cstdint>
#include <string>

#include "logs/LineFormat.h"
#include "logs/LogLines.h"
#include "logs/LogRecord.h"
#include "logs/LogSink.h"

namespace tarn {

class TProtocolNames;

// JSON lines for a file named *.json or *.jsonl, tab-separated lines otherwise.
TFormat LogFormatFor(const std::string& path);

class TLogFile : public TLogSink {
 public:
  // Opens path for appending (created when missing). Links are followed only as saving does
  // (ResolveWriteTarget); anything but a regular file, and a file system without a free block,
  // are refused. Throws std::runtime_error naming the file and the reason. names: for the
  // traffic lines' protocol names; must outlive the file.
  TLogFile(TLogFileOptions options, const TProtocolNames& names);
  ~TLogFile() override;

  bool IsOpen() const override { return fd_ >= 0; }

  // The writer thread only. Appends the record's line, writing when enough lines wait; false
  // once the file has failed (Failure says why).
  bool Append(const TLogRecord& record) override;
  // Writes the lines that wait.
  bool Flush() override;
  void Close() override;
  const std::string& Failure() const override { return failure_; }

 private:
  void Open();
  void BuildLine(const TLogRecord& record);
  bool Rotate();
  bool Fail(const std::string& what, int err);

  const TProtocolNames& names_;
  std::string target_;  // the file written: Path or the end of its links
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::string out_;   // whole lines waiting for one write
  std::string line_;  // the line being built
  TIdsLineFormatter idsLines_;
  TMonitorLineFormatter trafficLines_;
  std::string failure_;
};

}  // namespace tarn
