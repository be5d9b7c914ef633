// The two log files of a capture: the standard log (every frame handled, as a traffic row, and
// capture control's system log rows) and the IDS log (every IDS log row). Opened when capture
// starts from Stopped, with the log preferences as they are then, and closed when it stops, so a
// run keeps its files whatever the preferences say meanwhile. A file that cannot be opened or
// written is reported and left out; capture goes on.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "base/LogSettings.h"
#include "logs/LogFileWriter.h"

namespace tarn {

class TProtocolNames;
struct TIdsLogRow;

inline constexpr const char* kStandardLogLabel = "Standard Logfile";
inline constexpr const char* kIdsLogLabel = "IDS Logfile";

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
  bool IsOpen() const { return standard_ || ids_; }

  // A system log row of capture control, into the standard log.
  void Event(const std::string& text);
  // Capture worker: every frame handled, and every IDS log row.
  void Traffic(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
               std::time_t now) {
    if (standard_) PushTraffic(frame, capturedLength, wireLength, now);
  }
  void Alert(const TIdsLogRow& row) {
    if (ids_) PushAlert(row);
  }

  // UI thread: an error row for each log that stopped on a write error since the last call.
  void ReportFailures(const TReport& report);

 private:
  void PushTraffic(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                   std::time_t now);
  void PushAlert(const TIdsLogRow& row);
  std::unique_ptr<TLogFileWriter> OpenOne(const char* label, const TLogFileSettings& settings,
                                          const TReport& report);

  const TProtocolNames& names_;
  TSettingsSource settings_;
  size_t capacity_;
  std::unique_ptr<TLogFileWriter> standard_;
  std::unique_ptr<TLogFileWriter> ids_;
};

}  // namespace tarn
