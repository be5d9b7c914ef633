// Reading and writing the INTERNAL network setting.
#include "base/Settings.h"

#include "base/IniFile.h"
#include "base/ProgramDir.h"

namespace tarn {

std::string SettingsFilePath(const std::string& programDir) {
  return JoinPath(programDir, "tarn.ini");
}

std::string LoadInternalNetwork(const std::string& iniPath) {
  return ReadProfileString(iniPath, "network", "INTERNAL", kDefaultInternalNetwork, 2047);
}

void SaveInternalNetwork(const std::string& iniPath, const std::string& value) {
  WriteProfileString(iniPath, "network", "INTERNAL", value);
}

}  // namespace tarn
