// The log preferences: which of the two log files are written, where, and up to which size, and
// where the alerts are forwarded over syslog. Kept in tarn.ini, sections "logging" and "syslog";
// capture reads them when it starts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline constexpr const char* kLoggingSection = "logging";
inline constexpr const char* kSyslogSection = "syslog";

struct TLogFileSettings {
  bool Use = false;
  std::string FileName;
  std::string MaxBytesText;  // the size box as typed
  bool Unlimited = true;
  bool operator==(const TLogFileSettings&) const = default;

  // The size limit in bytes; 0 for none (Unlimited, or a text that is no valid limit).
  uint64_t MaxBytes() const;
};

// The alert modes a rule can have (amDefault .. amTrojan), each with a syslog severity of its own.
inline constexpr size_t kSyslogAlertModes = 6;

// Forwarding over syslog: every IDS log row (and, with Events, every capture event) as one message
// to each target ("unix:PATH", "udp:HOST:PORT", "tcp:HOST:PORT").
struct TSyslogSettings {
  bool Use = false;
  std::vector<std::string> Targets;
  int Facility = 16;  // local0
  // By alert mode: default notice, red font warning, green font info, red icon error, virus and
  // trojan critical.
  std::array<int, kSyslogAlertModes> Severities{5, 4, 6, 3, 2, 2};
  bool Events = true;    // capture start, stop, drops and errors as well
  std::string HostName;  // empty: the system's
  bool operator==(const TSyslogSettings&) const = default;
};

struct TLogSettings {
  TLogFileSettings Standard;  // every frame and capture event
  TLogFileSettings Ids;       // the IDS log rows
  TSyslogSettings Syslog;
  bool operator==(const TLogSettings&) const = default;
};

// The names of the syslog facilities (0 kern .. 23 local7) and severities (0 emerg .. 7 debug).
const std::vector<std::string>& SyslogFacilityNames();
const std::vector<std::string>& SyslogSeverityNames();
// A facility or severity by its name (any case) or number; -1 when it is neither.
int ParseSyslogFacility(std::string_view text);
int ParseSyslogSeverity(std::string_view text);

// Whether text is a whole number from 1 up that fits in 64 bits: decimal digits only.
bool ParseByteLimit(std::string_view text, uint64_t& value);

// Missing file, section or keys give the defaults (no log files, no forwarding).
TLogSettings LoadLogSettings(const std::string& iniPath);
// Writes every key, keeping the rest of the file. Throws EIniFileError when it cannot be written.
void SaveLogSettings(const std::string& iniPath, const TLogSettings& settings);

}  // namespace tarn
