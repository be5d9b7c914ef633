// The lines of the IDS log rows, the traffic rows and the capture events, as `tarn scan` prints
// them and the log files keep them: one layout for both, so that a log file can be compared with
// (and read by the same tools as) a scan of the same frames.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "logs/LineFormat.h"

namespace tarn {

class TProtocolNames;
struct TDecodedPacket;
struct TIdsLogRow;

// The local date and time texts of one second; looked up again only when the second changes,
// since a busy link brings many frames per second.
class TSecondTexts {
 public:
  void Set(std::time_t t);
  const std::string& Date() const { return date_; }    // "dd.mm.yyyy"
  const std::string& Time() const { return time_; }    // "hh:mm:ss"
  const std::string& Stamp() const { return stamp_; }  // date, two blanks, time

 private:
  bool valid_ = false;
  std::time_t second_ = 0;
  std::string date_, time_, stamp_;
};

// Builds IDS log lines. One object per thread.
class TIdsLineFormatter {
 public:
  explicit TIdsLineFormatter(TFormat format) : format_(format) {}
  // Appends the row's line and its newline. tsv and jsonl: date, time, source, dest, message,
  // ruleset, rule, alertMode; text: the message last, as it is the one of open length.
  void Append(const TIdsLogRow& row, std::string& out);
  // The same with the message given apart (the row's own is not read).
  void Append(const TIdsLogRow& row, std::string_view msg, std::string& out);

 private:
  TFormat format_;
  TSecondTexts stamp_;
};

// Builds traffic lines: the traffic monitor row of a frame, tab-separated (also for the text
// form) or JSON. One object per thread.
class TMonitorLineFormatter {
 public:
  explicit TMonitorLineFormatter(TFormat format) : format_(format) {}
  // Appends the line of the frame (decoded with or without texts) and its newline; the same
  // columns as MakeMonitorRow(packet, when, names) gives.
  void Append(const TDecodedPacket& packet, std::time_t when, const TProtocolNames& names,
              std::string& out);

 private:
  TFormat format_;
  TSecondTexts stamp_;
};

// Appends the line of a capture event (a system log row): its stamp, as a traffic row's, and the
// text; JSON members "stamp" and "event".
void AppendEventLine(TFormat format, std::time_t when, std::string_view text, std::string& out);

}  // namespace tarn
