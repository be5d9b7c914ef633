// The workstation's one setting: the INTERNAL network prefix in tarn.ini beside the program.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

inline constexpr const char* kDefaultInternalNetwork = "192.168.1";

// The program directory + "tarn.ini".
std::string SettingsFilePath(const std::string& programDir);

// Section "network", key "INTERNAL"; "192.168.1" when the file, section or key is missing, and a
// value longer than 2047 characters cut to 2047.
std::string LoadInternalNetwork(const std::string& iniPath);

// Section "log", key "ALERTFRAMES": how many megabytes of alerted frames the IDS log keeps (the
// newest; 0 keeps none). 64 when the file, section or key is missing or the value is no whole
// number; at most 65536.
uint64_t LoadAlertFrameBytes(const std::string& iniPath);

// Writes the value back, keeping every other line of the file; creates the file when missing.
// Throws EIniFileError when the file cannot be written (the old one then stays as it was).
void SaveInternalNetwork(const std::string& iniPath, const std::string& value);

}  // namespace tarn
