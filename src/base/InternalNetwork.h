// What the INTERNAL setting means: the text that an address's dotted form must begin with to
// count as internal.
#pragma once

#include <string_view>

namespace tarn {

// An address is internal when its dotted text with a closing dot ("10.0.0.1.") begins with the
// prefix. That differs from the bare text beginning with it only for a prefix of four numbers
// and a dot, which no bare text begins with: "10.0.0.1." means that one address, which no other
// prefix can say, as "10.0.0.1" also begins 10.0.0.10 to 10.0.0.19 and 10.0.0.100 to
// 10.0.0.199 (and keeps that meaning). An absent address ("": the frame was too short) gets no
// dot.
inline bool AddressIsInternal(std::string_view address, std::string_view prefix) {
  if (address.starts_with(prefix)) return true;
  return !address.empty() && prefix.size() == address.size() + 1 && prefix.back() == '.' &&
         prefix.starts_with(address);
}

// Whether some address "a.b.c.d" (each number 0-255 without leading zeros, as frames are
// decoded) is internal under prefix.
bool SomeAddressBeginsWith(std::string_view prefix);

}  // namespace tarn
