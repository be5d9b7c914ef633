// The --mode option of tarn scan and tarn check.
#pragma once

#include <optional>
#include <string>

#include "analysis/DetectionMode.h"

namespace tarn::cli {

// The mode --mode names (EUsageError for anything but classic and snort), else [detection] Mode
// of iniPath; a value there that names no mode is warned of on standard error, after
// warningPrefix ("tarn", "tarn check"), and read as classic.
TDetectionMode ChosenDetectionMode(const std::optional<std::string>& option,
                                   const std::string& iniPath, const char* warningPrefix);

}  // namespace tarn::cli
