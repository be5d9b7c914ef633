// The "logging" section of tarn.ini.
#include "base/LogSettings.h"

#include <limits>

#include "base/IniFile.h"

namespace tarn {
namespace {

struct TKeys {
  const char* Use;
  const char* FileName;
  const char* MaxBytes;
  const char* Unlimited;
};
constexpr TKeys kStandardKeys = {"StandardLog", "StandardFile", "StandardMaxBytes",
                                 "StandardUnlimited"};
constexpr TKeys kIdsKeys = {"IdsLog", "IdsFile", "IdsMaxBytes", "IdsUnlimited"};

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

void SaveOne(const std::string& path, const TLogFileSettings& s, const TKeys& keys) {
  WriteProfileString(path, kLoggingSection, keys.Use, s.Use ? "1" : "0");
  WriteProfileString(path, kLoggingSection, keys.FileName, Quoted(s.FileName));
  WriteProfileString(path, kLoggingSection, keys.MaxBytes, Quoted(s.MaxBytesText));
  WriteProfileString(path, kLoggingSection, keys.Unlimited, s.Unlimited ? "1" : "0");
}

}  // namespace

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

uint64_t TLogFileSettings::MaxBytes() const {
  uint64_t v = 0;
  return !Unlimited && ParseByteLimit(MaxBytesText, v) ? v : 0;
}

TLogSettings LoadLogSettings(const std::string& iniPath) {
  const TIniFile ini = TIniFile::Load(iniPath);
  return {LoadOne(ini, kStandardKeys), LoadOne(ini, kIdsKeys)};
}

void SaveLogSettings(const std::string& iniPath, const TLogSettings& settings) {
  SaveOne(iniPath, settings.Standard, kStandardKeys);
  SaveOne(iniPath, settings.Ids, kIdsKeys);
}

}  // namespace tarn
