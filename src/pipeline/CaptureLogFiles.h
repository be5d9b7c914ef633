// The two log files of a capture: the standard log (every frame handled, as a traffic row, and
// capture control's system log rows) and the IDS log (every IDS log row), and the syslog targets
// (every IDS log row, and the system log rows when chosen). Opened when capture starts from
// Stopped, with the log preferences as they are then, and closed when it stops, so a run keeps its
// files whatever the preferences say meanwhile. A file that cannot be opened or written is
// reported and left out, and so is a target that is no target; capture goes on. A collector that
// cannot be reached costs messages, dropped and counted, never the capture worker's time.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/LogSettings.h"
#include "logs/LogFileWriter.h"
#include "logs/SyslogSink.h"

namespace tarn {

class TProtocolNames;
struct TIdsLogRow;

inline constexpr const char* kStandardLogLabel = "Standard Logfile";
inline constexpr const char* kIdsLogLabel = "IDS Logfile";

// The targets of a syslog setting, as the sink takes them; an error row for each that is no target.
std::vector<TSyslogTarget> SyslogTargetsOf(const std::vector<std::string>& texts,
                                           const std::function<void(const std::string&)>& refused);

class TCaptureLogFiles {
 public:
  // A system log row: kind (2 for the errors here) and text.
  using TReport = std::function<void(int kind, const std::string& message)>;
  // The preferences at the moment of a start; file names as they are to be opened.
  using TSettingsSource = std::function<TLogSettings()>;

  TCaptureLogFiles(const TProtocolNames& names, TSettingsSource settings,
                   size_t capacity = kDefaultLogQueue);
  ~TCaptureLogFiles();

  // UI thread, while no worker runs: opens the ticked files; an error row for each that cannot
  // be opened.
  void Open(const TReport& report);
  // UI thread, after the worker ended: writes what waits and closes the files; error rows for a
  // log that stopped and for lines dropped.
  void Close(const TReport& report);
  bool IsOpen() const { return writer_ != nullptr; }
  // Whether this run writes the IDS log file.
  bool IdsFileOpen() const { return writer_ != nullptr && ids_ >= 0; }

  // A system log row of capture control, into the standard log (and to the syslog targets when
  // chosen).
  void Event(const std::string& text, bool error = false);
  // Capture worker: every frame handled, with its IDS log rows; one hand-over for them all.
  void Frame(std::span<const TIdsLogRow> rows, const uint8_t* frame, uint32_t capturedLength,
             uint32_t wireLength, std::time_t now) {
    if (writer_) PushFrame(rows, frame, capturedLength, wireLength, now);
  }

  // UI thread: an error row for each log that stopped on a write error since the last call, and
  // a row for each syslog target that failed or recovered.
  void ReportFailures(const TReport& report);
  // Whether this run forwards over syslog.
  bool SyslogOpen() const { return writer_ != nullptr && syslog_ >= 0; }

 private:
  void PushFrame(std::span<const TIdsLogRow> rows, const uint8_t* frame, uint32_t capturedLength,
                 uint32_t wireLength, std::time_t now);
  // The file's index among files, or -1 when it is not ticked or cannot be opened.
  int OpenOne(const char* label, const TLogFileSettings& settings, const TReport& report,
              std::vector<std::unique_ptr<TLogSink>>& files);
  int OpenSyslog(const TSyslogSettings& settings, const TReport& report,
                 std::vector<std::unique_ptr<TLogSink>>& files);
  void ReportNotices(const TReport& report);

  const TProtocolNames& names_;
  TSettingsSource settings_;
  size_t capacity_;
  std::unique_ptr<TLogFileWriter> writer_;  // both files and the targets, one thread
  int standard_ = -1;                       // the files' indexes in writer_
  int ids_ = -1;
  int syslog_ = -1;
  bool syslogEvents_ = false;
  TSyslogSink* syslogSink_ = nullptr;  // writer_'s
};

}  // namespace tarn
