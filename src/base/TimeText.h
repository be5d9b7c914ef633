// Local date and time in the fixed, locale-independent forms the windows and logs show.
#pragma once

#include <ctime>
#include <string>

namespace tarn {

std::string DateText(std::time_t t);       // "dd.mm.yyyy"
std::string ShortDateText(std::time_t t);  // "dd.mm.yy"
std::string TimeText(std::time_t t);       // "hh:mm:ss", 24-hour

}  // namespace tarn
