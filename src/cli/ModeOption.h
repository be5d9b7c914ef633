// The --mode option of tarn scan and tarn check.
#pragma once

#include <optional>
#include <string>

#include "analysis/DetectionMode.h"

namespace tarn::cli {

// The mode --mode names, nothing without the option; EUsageError for anything but classic and
// snort, so that a wrong value stops a command before it opens anything.
std::optional<TDetectionMode> GivenDetectionMode(const std::optional<std::string>& option);

// The given mode, else [detection] Mode of iniPath; a value there that names no mode is warned of
// on standard error, after warningPrefix ("tarn", "tarn check"), and read as classic.
TDetectionMode ChosenDetectionMode(std::optional<TDetectionMode> given, const std::string& iniPath,
                                   const char* warningPrefix);

}  // namespace tarn::cli
