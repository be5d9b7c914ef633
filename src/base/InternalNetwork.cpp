// Which INTERNAL prefixes some address can begin with.
#include "base/InternalNetwork.h"

namespace tarn {
namespace {

// A number 0-255 as the decoder writes it: no sign, no leading zero.
bool OctetText(std::string_view s) {
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 255;
}

// The start of an octet text: empty, or digits that more digits can make an octet. A start of
// an octet has no leading zero and is no larger than the octet, so it is an octet itself.
bool OctetTextStart(std::string_view s) {
  return s.empty() || OctetText(s);
}

}  // namespace

bool SomeAddressBeginsWith(std::string_view prefix) {
  for (int group = 0; group < 4; ++group) {
    const size_t dot = prefix.find('.');
    if (dot == std::string_view::npos) return OctetTextStart(prefix);
    if (!OctetText(prefix.substr(0, dot))) return false;
    // After the fourth number only the closing dot may follow.
    if (group == 3) return dot + 1 == prefix.size();
    prefix.remove_prefix(dot + 1);
  }
  return false;
}

}  // namespace tarn
