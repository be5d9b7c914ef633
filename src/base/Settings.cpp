// Reading and writing the INTERNAL network setting.
#include "base/Settings.h"

#include <algorithm>

#include "base/IniFile.h"
#include "base/ProgramDir.h"

namespace tarn {

std::string SettingsFilePath(const std::string& programDir) {
  return JoinPath(programDir, "tarn.ini");
}

std::string LoadInternalNetwork(const std::string& iniPath) {
  return ReadProfileString(iniPath, "network", "INTERNAL", kDefaultInternalNetwork, 2047);
}

// At most six digits keep stoull from overflowing or throwing. The value is clamped to 65536 and
// shifted by 20: "128" gives 134217728 bytes, and "0" gives 0.
uint64_t LoadAlertFrameBytes(const std::string& iniPath) {
  constexpr uint64_t kDefaultMegabytes = 64, kMostMegabytes = 65536;
  const std::string text = ReadProfileString(iniPath, "log", "ALERTFRAMES", "", 32);
  uint64_t mb = kDefaultMegabytes;
  if (!text.empty() && text.size() <= 6 &&
      text.find_first_not_of("0123456789") == std::string::npos)
    mb = std::min<uint64_t>(std::stoull(text), kMostMegabytes);
  return mb << 20;
}

// Twelve digits stay far below the 64-bit limit, so stoull cannot throw; "0" passes through as 0.
uint64_t LoadMaxLogRows(const std::string& iniPath) {
  const std::string text = ReadProfileString(iniPath, "log", "MaxRows", "", 32);
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return kDefaultMaxLogRows;
  return std::stoull(text);
}

void SaveInternalNetwork(const std::string& iniPath, const std::string& value) {
  WriteProfileString(iniPath, "network", "INTERNAL", value);
}

}  // namespace tarn
