// The log preferences: which of the two log files are written, where, and up to which size. Kept
// in tarn.ini, section "logging"; capture reads them when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

inline constexpr const char* kLoggingSection = "logging";

struct TLogFileSettings {
  bool Use = false;
  std::string FileName;
  std::string MaxBytesText;  // the size box as typed
  bool Unlimited = true;
  bool operator==(const TLogFileSettings&) const = default;

  // The size limit in bytes; 0 for none (Unlimited, or a text that is no valid limit).
  uint64_t MaxBytes() const;
};

struct TLogSettings {
  TLogFileSettings Standard;  // every frame and capture event
  TLogFileSettings Ids;       // the IDS log rows
  bool operator==(const TLogSettings&) const = default;
};

// Whether text is a whole number from 1 up that fits in 64 bits: decimal digits only.
bool ParseByteLimit(std::string_view text, uint64_t& value);

// Missing file, section or keys give the defaults (no log files).
TLogSettings LoadLogSettings(const std::string& iniPath);
// Writes every key, keeping the rest of the file. Throws EIniFileError when it cannot be written.
void SaveLogSettings(const std::string& iniPath, const TLogSettings& settings);

}  // namespace tarn
