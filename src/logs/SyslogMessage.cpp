// RFC 5424 headers around the JSON lines of the log files.
#include "logs/SyslogMessage.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "logs/IdsLogRow.h"

namespace tarn {
namespace {

// The longest HOSTNAME field that RFC 5424 allows.
constexpr size_t kMaxHostField = 255;

std::string SystemHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminator even if the name is cut. A
  // failed call gives an empty name, which SyslogHostField turns into "-".
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Rebuilds the body of the message at out[start..] (body from out[body..]) with the longest
// beginning of its text that keeps the message within the bound: the escapes make a byte take
// up to six, so the length is searched for.
template <typename F>
void CutToFit(std::string& out, size_t start, size_t body, size_t textSize, F append) {
  // Binary search on how many text bytes to keep. The caller already found the full text too long,
  // so high starts as not fitting and low = 0 is taken to fit. For textSize 100: mid 50 fits, so
  // low becomes 50; mid 75 is too long, so high becomes 75; this repeats until high - low is 1.
  size_t low = 0, high = textSize;  // low fits; high does not
  while (high - low > 1) {
    const size_t mid = low + (high - low) / 2;
    out.resize(body);
    // The size test then subtracts 1 for the newline that append writes and the final message
    // drops.
    append(mid, out);
    (out.size() - 1 - start <= kMaxSyslogMessage ? low : high) = mid;
  }
  out.resize(body);
  append(low, out);
  out.pop_back();  // the newline
}

// An out-of-range value is replaced by the default, not pulled to the nearest bound: facility 30
// becomes 16, not 23.
int Clamp(int value, int low, int high, int otherwise) {
  return value < low || value > high ? otherwise : value;
}

}  // namespace

TSyslogIdentity SyslogIdentityOf(const TSyslogSettings& settings) {
  TSyslogIdentity identity;
  identity.HostName = settings.HostName;
  identity.Facility = settings.Facility;
  identity.Severities = settings.Severities;
  return identity;
}

std::string SyslogHostField(std::string_view name) {
  std::string field;
  // The cut to 255 bytes comes first, so the field never exceeds it. Bytes outside 0x21 to 0x7e,
  // blanks included, become '_'.
  for (const char c : name.substr(0, kMaxHostField)) field += c > ' ' && c < 127 ? c : '_';
  return field.empty() ? "-" : field;
}

// An empty host name falls back to the system's and a zero process id to getpid(). A facility
// outside 0 to 23 becomes 16, and each severity outside 0 to 7 becomes 5.
TSyslogFormatter::TSyslogFormatter(const TSyslogIdentity& identity)
    : host_(SyslogHostField(identity.HostName.empty() ? SystemHostName() : identity.HostName)),
      procId_(std::to_string(identity.ProcessId ? identity.ProcessId
                                                : static_cast<uint32_t>(::getpid()))),
      facility_(Clamp(identity.Facility, 0, 23, 16)) {
  for (size_t m = 0; m < kSyslogAlertModes; ++m)
    severities_[m] = Clamp(identity.Severities[m], 0, 7, 5);
}

int TSyslogFormatter::SeverityOf(uint8_t alertMode) const {
  // An alert mode beyond the table uses the first mode's severity.
  return severities_[alertMode < kSyslogAlertModes ? alertMode : 0];
}

void TSyslogFormatter::AppendHeader(int severity, std::time_t when, const char* msgId,
                                    std::string& out) {
  // The timestamp text is rebuilt only when the second changes; stampSecond_ starts at -1.
  if (when != stampSecond_) {
    stampSecond_ = when;
    std::tm utc{};
    char text[80] = "-";  // room for any int the fields could hold, so no compiler sees a cut
    // A year outside 0 to 9999 does not fit four digits, so the stamp stays "-", the RFC 5424 nil
    // value.
    if (::gmtime_r(&when, &utc) && utc.tm_year + 1900 >= 0 && utc.tm_year + 1900 <= 9999)
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    stamp_ = text;
  }
  out += '<';
  // For example, facility 16 with severity 5 gives 133, so the message starts "<133>1 ".
  out += std::to_string(facility_ * 8 + severity);
  out += ">1 ";
  out += stamp_;
  out += ' ';
  out += host_;
  out += " tarn ";
  out += procId_;
  out += ' ';
  out += msgId;
  out += " - ";
}

// The IDS line is first appended whole. Only if header plus body exceed kMaxSyslogMessage is the
// message text shortened and the body rebuilt.
void TSyslogFormatter::AppendAlert(const TIdsLogRow& row, std::string_view msg, std::string& out) {
  const size_t start = out.size();
  AppendHeader(SeverityOf(row.AlertMode), static_cast<std::time_t>(row.Time), "alert", out);
  const size_t body = out.size();
  lines_.Append(row, msg, out);
  out.pop_back();  // the newline
  if (out.size() - start <= kMaxSyslogMessage) return;
  // Only msg is shortened, so the body stays one complete JSON object.
  CutToFit(out, start, body, msg.size(),
           [&](size_t keep, std::string& to) { lines_.Append(row, msg.substr(0, keep), to); });
}

void TSyslogFormatter::AppendEvent(std::time_t when, std::string_view text, std::string& out,
                                   bool error) {
  const size_t start = out.size();
  AppendHeader(error ? kSyslogErrorSeverity : kSyslogEventSeverity, when, "event", out);
  const size_t body = out.size();
  AppendEventLine(TFormat::Jsonl, when, text, out);
  out.pop_back();
  if (out.size() - start <= kMaxSyslogMessage) return;
  CutToFit(out, start, body, text.size(), [&](size_t keep, std::string& to) {
    AppendEventLine(TFormat::Jsonl, when, text.substr(0, keep), to);
  });
}

// A Traffic record gives no message: it returns false and leaves out untouched.
bool TSyslogFormatter::Append(const TLogRecord& record, std::string& out) {
  switch (record.Kind) {
    case TLogRecordKind::Alert:
      AppendAlert(record.Row, record.Row.MsgText(), out);
      return true;
    case TLogRecordKind::Event:
      AppendEvent(record.Time, record.Text, out, record.Error);
      return true;
    case TLogRecordKind::Traffic:
      break;
  }
  return false;
}

// For example, a 120-byte message is written as "120 " followed by the message.
void AppendOctetCounted(std::string_view message, std::string& out) {
  out += std::to_string(message.size());
  out += ' ';
  out += message;
}

}  // namespace tarn
