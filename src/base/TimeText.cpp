// Fixed-format local date and time texts.
#include "base/TimeText.h"

#include <cstdio>

namespace tarn {
namespace {

// When localtime_r fails, the zeroed tm makes the texts read "00.01.1900" and "00:00:00".
std::tm Local(std::time_t t) {
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) tm = std::tm{};
  return tm;
}

}  // namespace

std::string DateText(std::time_t t) {
  const std::tm tm = Local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

std::string ShortDateText(std::time_t t) {
  const std::tm tm = Local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", tm.tm_mday, tm.tm_mon + 1,
                (tm.tm_year + 1900) % 100);
  return buf;
}

std::string TimeText(std::time_t t) {
  const std::tm tm = Local(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace tarn
