// Names of the detection modes.
#include "analysis/DetectionMode.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/IniFile.h"

namespace tarn {

// Only spaces and tabs are trimmed, and a lowercased copy is compared, so " SNORT\t" reads as
// Snort while a trailing newline leaves a text that names no mode.
std::optional<TDetectionMode> ParseDetectionMode(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "classic") return TDetectionMode::Classic;
  if (lower == "snort") return TDetectionMode::Snort;
  return std::nullopt;
}

// Any value other than Snort is named "classic".
const char* DetectionModeName(TDetectionMode mode) {
  return mode == TDetectionMode::Snort ? "snort" : "classic";
}

TDetectionMode LoadDetectionMode(const std::string& iniPath, std::string* problem) {
  // Cleared first, so a caller reusing one string sees it empty after a valid or missing value.
  if (problem) problem->clear();
  const std::string text = ReadProfileString(iniPath, "detection", "Mode", "", 64);
  // A value of only spaces and tabs counts as missing: classic with no problem, unlike an unknown
  // word.
  if (text.find_first_not_of(" \t") == std::string::npos) return TDetectionMode::Classic;
  if (const std::optional<TDetectionMode> mode = ParseDetectionMode(text)) return *mode;
  // The message quotes the value as read, untrimmed.
  if (problem)
    *problem = "[detection] Mode=" + text + " of " + iniPath +
               " names no detection mode (classic or snort): classic is used";
  return TDetectionMode::Classic;
}

void SaveDetectionMode(const std::string& iniPath, TDetectionMode mode) {
  WriteProfileString(iniPath, "detection", "Mode", DetectionModeName(mode));
}

}  // namespace tarn
