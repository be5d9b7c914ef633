// The lines of the IDS log rows, the traffic rows and the capture events, as `tarn scan` prints
// them and the log files keep them: one layout for both, so that a log file can be compared with
// (and read by the same tools as) a scan of the same frames.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "logs/LineFormat.h"

namespace tarn {

struct TIdsLogRow;
struct TMonitorRow;

// Builds IDS log lines; frames of one second share their date and time texts, so local time is
// looked up once per second. One object per thread.
class TIdsLineFormatter {
 public:
  explicit TIdsLineFormatter(TFormat format) : format_(format) {}
  // Appends the row's line and its newline. tsv and jsonl: date, time, source, dest, message,
  // ruleset, rule, alertMode; text: the message last, as it is the one of open length.
  void Append(const TIdsLogRow& row, std::string& out);

 private:
  TFormat format_;
  std::vector<std::string> values_;  // keep their buffers from row to row
  bool stampValid_ = false;
  int64_t stampTime_ = 0;
  std::string stampDate_, stampClock_;
};

// Appends the traffic row's line and its newline: tab-separated (also for the text form) or JSON.
void AppendMonitorLine(TFormat format, const TMonitorRow& row, std::string& out);

// Appends the line of a capture event (a system log row): its stamp, as a traffic row's, and the
// text; JSON members "stamp" and "event".
void AppendEventLine(TFormat format, std::time_t when, std::string_view text, std::string& out);

}  // namespace tarn
