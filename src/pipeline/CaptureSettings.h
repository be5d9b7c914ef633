// The workstation's capture settings in tarn.ini, section "capture": "Filter", a libpcap capture
// filter expression (empty or missing: every frame), "BufferSize", the kernel buffer in bytes
// (missing: 32 MiB), and "Threads", how many threads decode and match (missing: one less than
// the cores the process may use, at least 1, so that the windows keep a core).
#pragma once

#include <string>

#include "capture/CaptureOptions.h"

namespace tarn {

inline constexpr const char* kCaptureSection = "capture";
inline constexpr const char* kCaptureFilterKey = "Filter";
inline constexpr const char* kCaptureBufferKey = "BufferSize";
inline constexpr const char* kCaptureThreadsKey = "Threads";
inline constexpr unsigned kMaxMatchThreads = 64;

// The options stored in iniPath. A buffer size that is no whole number within the allowed range
// keeps the default, and problem (when given) then says why; a filter is taken as written and
// judged by libpcap when the adapter opens.
TLiveCaptureOptions LoadCaptureOptions(const std::string& iniPath, std::string* problem = nullptr);

// The match threads stored in iniPath; a value that is no whole number from 1 to
// kMaxMatchThreads gives the default, and problem (when given) says so.
unsigned LoadMatchThreads(const std::string& iniPath, std::string* problem = nullptr);
unsigned DefaultMatchThreads();

}  // namespace tarn
