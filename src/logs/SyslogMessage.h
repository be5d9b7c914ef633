// Syslog messages (RFC 5424) of the IDS log rows and capture events:
//
//   <PRI>1 2026-12-14T05:30:00Z HOST tarn PID alert - {"date":...}
//
// PRI is facility * 8 + severity, the severity by the rule's alert mode (events: info, error rows:
// err). The body is
// the row's line of the .jsonl IDS log file (an event's of the standard log), without its newline:
// its texts are JSON strings with every control byte escaped, so a message never holds a line
// break and cannot end early. A message is cut to kMaxSyslogMessage bytes by shortening the rule's
// message (the event's text), so that the body stays one whole JSON object.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/LogSettings.h"
#include "logs/LogLines.h"
#include "logs/LogRecord.h"

namespace tarn {

// The longest message, header and body, without TCP's length in front: what a collector takes
// by default (rsyslog's maxMessageSize is 8 KiB).
inline constexpr size_t kMaxSyslogMessage = 8000;
// The severities of capture events and of capture's error rows.
inline constexpr int kSyslogEventSeverity = 6;  // info
inline constexpr int kSyslogErrorSeverity = 3;  // err

struct TSyslogIdentity {
  std::string HostName;  // empty: the system's
  int Facility = 16;
  std::array<int, kSyslogAlertModes> Severities{5, 4, 6, 3, 2, 2};
  uint32_t ProcessId = 0;  // 0: this process's
};

// The identity of the settings.
TSyslogIdentity SyslogIdentityOf(const TSyslogSettings& settings);

// A HOSTNAME field: printable ASCII without blanks (others become '_'), at most 255 bytes; "-"
// when empty.
std::string SyslogHostField(std::string_view name);

// Builds messages. One object per thread.
class TSyslogFormatter {
 public:
  explicit TSyslogFormatter(const TSyslogIdentity& identity);

  // Appends the message of an Alert or Event record (nothing for Traffic); false for none.
  bool Append(const TLogRecord& record, std::string& out);
  void AppendAlert(const TIdsLogRow& row, std::string_view msg, std::string& out);
  void AppendEvent(std::time_t when, std::string_view text, std::string& out, bool error = false);

  int SeverityOf(uint8_t alertMode) const;

 private:
  void AppendHeader(int severity, std::time_t when, const char* msgId, std::string& out);

  std::string host_;
  std::string procId_;
  int facility_;
  std::array<int, kSyslogAlertModes> severities_;
  TIdsLineFormatter lines_{TFormat::Jsonl};
  std::time_t stampSecond_ = -1;
  std::string stamp_;
};

// RFC 6587 octet counting, for a stream: the message's length in decimal, a blank, the message.
void AppendOctetCounted(std::string_view message, std::string& out);

}  // namespace tarn
