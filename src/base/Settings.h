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

// The rows the IDS log window keeps unless section "log", key "MaxRows" says otherwise. At about
// 60 bytes a row that is 300 MB, beside the frame store's own limit: far more hits than a day of
// any sane rule set gives, and still well within a desktop's memory when a flood keeps filling
// the list for weeks. The IDS log file keeps every row whatever the limit.
inline constexpr uint64_t kDefaultMaxLogRows = 5'000'000;
// Section "log", key "MaxRows": the most rows the IDS log window keeps, 0 for every row (which
// lets a flood fill the memory). kDefaultMaxLogRows when missing or no whole number of at most
// 12 digits.
uint64_t LoadMaxLogRows(const std::string& iniPath);

// Writes the value back, keeping every other line of the file; creates the file when missing.
// Throws EIniFileError when the file cannot be written (the old one then stays as it was).
void SaveInternalNetwork(const std::string& iniPath, const std::string& value);

}  // namespace tarn
