// Names of the detection modes.
#include "analysis/DetectionMode.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tarn {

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

const char* DetectionModeName(TDetectionMode mode) {
  return mode == TDetectionMode::Snort ? "snort" : "classic";
}

}  // namespace tarn
