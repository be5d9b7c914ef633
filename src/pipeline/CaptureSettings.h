// The workstation's capture settings in tarn.ini, section "capture": "Filter", a libpcap capture
// filter expression (empty or missing: every frame), and "BufferSize", the kernel buffer in
// bytes (missing: 32 MiB).
#pragma once

#include <string>

#include "capture/CaptureOptions.h"

namespace tarn {

inline constexpr const char* kCaptureSection = "capture";
inline constexpr const char* kCaptureFilterKey = "Filter";
inline constexpr const char* kCaptureBufferKey = "BufferSize";

// The options stored in iniPath. A buffer size that is no whole number within the allowed range
// keeps the default, and problem (when given) then says why; a filter is taken as written and
// judged by libpcap when the adapter opens.
TLiveCaptureOptions LoadCaptureOptions(const std::string& iniPath, std::string* problem = nullptr);

}  // namespace tarn
