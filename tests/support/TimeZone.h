// Sets the local time zone (TZ) for the lifetime of the object, restoring the previous one.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace tarn::test {

class TTimeZone {
 public:
  explicit TTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      hadOld_ = true;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TTimeZone() {
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TTimeZone(const TTimeZone&) = delete;
  TTimeZone& operator=(const TTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace tarn::test
