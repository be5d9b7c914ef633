// The "logging" and "syslog" sections of tarn.ini.
#include "base/LogSettings.h"

#include <algorithm>
#include <limits>

#include "base/IniFile.h"

namespace tarn {
namespace {

// Key names of one log file in the logging section; the standard and IDS logs differ only in their
// prefix, so one loader and one saver serve both.
struct TKeys {
  const char* Use;
  const char* FileName;
  const char* MaxBytes;
  const char* Unlimited;
};
constexpr TKeys kStandardKeys = {"StandardLog", "StandardFile", "StandardMaxBytes",
                                 "StandardUnlimited"};
constexpr TKeys kIdsKeys = {"IdsLog", "IdsFile", "IdsMaxBytes", "IdsUnlimited"};

// Use is on only for the exact text 1 and Unlimited is off only for 0, so a missing Unlimited key
// reads as unlimited. MaxBytesText is kept as written and checked only by MaxBytes.
TLogFileSettings LoadOne(const TIniFile& ini, const TKeys& keys) {
  TLogFileSettings s;
  s.Use = ini.Read(kLoggingSection, keys.Use, "0") == "1";
  s.FileName = ini.Read(kLoggingSection, keys.FileName, "");
  s.MaxBytesText = ini.Read(kLoggingSection, keys.MaxBytes, "");
  s.Unlimited = ini.Read(kLoggingSection, keys.Unlimited, "1") != "0";
  return s;
}

// Quoted, as the reader takes off one pair of quotes and the blanks around a value: a name that
// begins or ends with a blank or a quote comes back as written.
std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Each WriteProfileString reads and replaces the whole file, so one log costs four rewrites, and a
// throw part way leaves the keys before it already saved.
void SaveOne(const std::string& path, const TLogFileSettings& s, const TKeys& keys) {
  WriteProfileString(path, kLoggingSection, keys.Use, s.Use ? "1" : "0");
  WriteProfileString(path, kLoggingSection, keys.FileName, Quoted(s.FileName));
  WriteProfileString(path, kLoggingSection, keys.MaxBytes, Quoted(s.MaxBytesText));
  WriteProfileString(path, kLoggingSection, keys.Unlimited, s.Unlimited ? "1" : "0");
}

// The severity keys, by alert mode.
constexpr const char* kSeverityKeys[kSyslogAlertModes] = {"SeverityDefault",   "SeverityRedFont",
                                                          "SeverityGreenFont", "SeverityRedIcon",
                                                          "SeverityVirus",     "SeverityTrojan"};

// Digits are taken as an index of at most two places (7 and 07 pass, 007 does not); other text is
// compared with only its own upper-case letters lowered, so Local0 matches local0. Empty,
// out-of-range or unknown text gives -1.
int ParseName(std::string_view text, const std::vector<std::string>& names) {
  if (text.empty()) return -1;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (text.size() > 2) return -1;
    const int n = std::stoi(std::string(text));
    return n < static_cast<int>(names.size()) ? n : -1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.size() == text.size() &&
        std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
          return a == ((b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b);
        }))
      return static_cast<int>(i);
  }
  return -1;
}

// Targets counts only as up to three digits (0 to 999), else 0; an empty or missing TargetN is
// skipped, so the list may be shorter than the count. An unknown facility or severity leaves the
// value s already holds.
TSyslogSettings LoadSyslog(const TIniFile& ini) {
  TSyslogSettings s;
  s.Use = ini.Read(kSyslogSection, "Use", "0") == "1";
  int count = 0;
  const std::string countText = ini.Read(kSyslogSection, "Targets", "0");
  if (countText.size() <= 3 &&
      std::all_of(countText.begin(), countText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    count = countText.empty() ? 0 : std::stoi(countText);
  for (int i = 1; i <= count; ++i) {
    std::string target = ini.Read(kSyslogSection, "Target" + std::to_string(i), "");
    if (!target.empty()) s.Targets.push_back(std::move(target));
  }
  const int facility = ParseSyslogFacility(ini.Read(kSyslogSection, "Facility", ""));
  if (facility >= 0) s.Facility = facility;
  for (size_t m = 0; m < kSyslogAlertModes; ++m) {
    const int severity = ParseSyslogSeverity(ini.Read(kSyslogSection, kSeverityKeys[m], ""));
    if (severity >= 0) s.Severities[m] = severity;
  }
  s.Events = ini.Read(kSyslogSection, "Events", "1") != "0";
  s.HostName = ini.Read(kSyslogSection, "HostName", "");
  return s;
}

// Targets are renumbered from 1 by list size, so gaps vanish; TargetN keys past the new count stay
// in the file but are never read. Facility and severities are clamped to the name tables (0-23,
// 0-7) and saved by name.
void SaveSyslog(const std::string& path, const TSyslogSettings& s) {
  WriteProfileString(path, kSyslogSection, "Use", s.Use ? "1" : "0");
  WriteProfileString(path, kSyslogSection, "Targets", std::to_string(s.Targets.size()));
  for (size_t i = 0; i < s.Targets.size(); ++i)
    WriteProfileString(path, kSyslogSection, "Target" + std::to_string(i + 1),
                       Quoted(s.Targets[i]));
  WriteProfileString(path, kSyslogSection, "Facility",
                     SyslogFacilityNames()[static_cast<size_t>(std::clamp(s.Facility, 0, 23))]);
  for (size_t m = 0; m < kSyslogAlertModes; ++m)
    WriteProfileString(
        path, kSyslogSection, kSeverityKeys[m],
        SyslogSeverityNames()[static_cast<size_t>(std::clamp(s.Severities[m], 0, 7))]);
  WriteProfileString(path, kSyslogSection, "Events", s.Events ? "1" : "0");
  WriteProfileString(path, kSyslogSection, "HostName", Quoted(s.HostName));
}

}  // namespace

// The index of a name is the value kept in Facility, so reordering would change what a saved
// number means.
const std::vector<std::string>& SyslogFacilityNames() {
  static const std::vector<std::string> names = {
      "kern",   "user",   "mail",     "daemon", "auth",   "syslog",   "lpr",     "news",
      "uucp",   "cron",   "authpriv", "ftp",    "ntp",    "security", "console", "solaris-cron",
      "local0", "local1", "local2",   "local3", "local4", "local5",   "local6",  "local7"};
  return names;
}

// As with facilities, a severity's index is its stored value.
const std::vector<std::string>& SyslogSeverityNames() {
  static const std::vector<std::string> names = {"emerg",   "alert",  "crit", "err",
                                                 "warning", "notice", "info", "debug"};
  return names;
}

int ParseSyslogFacility(std::string_view text) {
  return ParseName(text, SyslogFacilityNames());
}

int ParseSyslogSeverity(std::string_view text) {
  return ParseName(text, SyslogSeverityNames());
}

// Plain decimal digits only, with no sign or blank. The check before each step refuses anything
// above the uint64_t maximum, such as 18446744073709551616, and zero is refused as well.
bool ParseByteLimit(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v == 0) return false;
  value = v;
  return true;
}

// 0 when unlimited or when the text is no valid limit: with Unlimited off, 1048576 gives 1048576
// and 1M gives 0.
uint64_t TLogFileSettings::MaxBytes() const {
  uint64_t v = 0;
  return !Unlimited && ParseByteLimit(MaxBytesText, v) ? v : 0;
}

// One load serves both log files and syslog, so the file is read once.
TLogSettings LoadLogSettings(const std::string& iniPath) {
  const TIniFile ini = TIniFile::Load(iniPath);
  return {LoadOne(ini, kStandardKeys), LoadOne(ini, kIdsKeys), LoadSyslog(ini)};
}

// Saved as Standard, IDS, then syslog, each key a rewrite of its own; a throw leaves the keys
// saved before it in place.
void SaveLogSettings(const std::string& iniPath, const TLogSettings& settings) {
  SaveOne(iniPath, settings.Standard, kStandardKeys);
  SaveOne(iniPath, settings.Ids, kIdsKeys);
  SaveSyslog(iniPath, settings.Syslog);
}

}  // namespace tarn
