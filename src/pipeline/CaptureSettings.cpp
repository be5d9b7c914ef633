/*
 * Reads the [capture] keys of tarn.ini into capture options and a match thread count. Each number
 * must fill its whole text and fall within its range; anything else keeps the default and, when
 * the caller passes `problem`, leaves there one sentence naming the key, the text read and the
 * value used instead. An empty or missing key uses the default silently.
 */
#include "pipeline/CaptureSettings.h"

#include <charconv>

#include "base/Cores.h"
#include "base/IniFile.h"

namespace tarn {

TLiveCaptureOptions LoadCaptureOptions(const std::string& iniPath, std::string* problem) {
  TLiveCaptureOptions options;
  // One character more than a filter may hold, so that an overlong one is refused, not cut.
  options.Filter = ReadProfileString(iniPath, kCaptureSection, kCaptureFilterKey, "",
                                     kMaxCaptureFilterLength + 1);
  const std::string size = ReadProfileString(iniPath, kCaptureSection, kCaptureBufferKey, "", 32);
  if (!size.empty()) {
    long bytes = 0;
    // from_chars takes no sign, no spaces and no suffix, and `end` must reach the end of the text:
    // "4096k" stops at 'k' and is refused, not read as 4096.
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
    if (error == std::errc() && end == size.data() + size.size() &&
        bytes >= kMinCaptureBufferBytes && bytes <= kMaxCaptureBufferBytes) {
      options.BufferBytes = static_cast<int>(bytes);
    } else if (problem) {
      *problem = "tarn.ini: [capture] BufferSize=" + size + " is not a number of bytes from " +
                 std::to_string(kMinCaptureBufferBytes) + " to " +
                 std::to_string(kMaxCaptureBufferBytes) + "; the default of " +
                 std::to_string(kDefaultCaptureBufferBytes) + " bytes is used";
    }
  }
  return options;
}

unsigned DefaultMatchThreads() {
  const unsigned cores = AvailableCores();
  // One core is kept for the windows: 8 cores give 7 threads, while 1 core (or a count of 0) gives
  // 1.
  return cores > 1 ? cores - 1 : 1;
}

unsigned LoadMatchThreads(const std::string& iniPath, std::string* problem) {
  const std::string text = ReadProfileString(iniPath, kCaptureSection, kCaptureThreadsKey, "", 32);
  if (text.empty()) return DefaultMatchThreads();
  unsigned threads = 0;
  // Parsing into unsigned refuses "-1" outright, and "0" parses but fails the lower bound, so both
  // end in the fallback.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
  if (error == std::errc() && end == text.data() + text.size() && threads >= 1 &&
      threads <= kMaxMatchThreads)
    return threads;
  // Worded for the number actually used: a fallback of 1 reads "1 thread is used".
  const unsigned fallback = DefaultMatchThreads();
  if (problem)
    *problem = "tarn.ini: [capture] Threads=" + text + " is not a number of threads from 1 to " +
               std::to_string(kMaxMatchThreads) + "; " + std::to_string(fallback) +
               (fallback == 1 ? " thread is" : " threads are") + " used";
  return fallback;
}

}  // namespace tarn
