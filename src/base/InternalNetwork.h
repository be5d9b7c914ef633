// What the INTERNAL setting means: the text that an address's dotted form must begin with to
// count as internal. Every reader of the setting (the workstation and its settings dialog,
// `tarn scan`, `check` and `import`) takes it through NormalizeInternalNetwork, so that a network
// written in CIDR form means the same everywhere.
#pragma once

#include <string>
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

struct TInternalNetwork {
  // What addresses are matched with; the value as given when it is refused.
  std::string Prefix;
  // Empty when accepted; otherwise one line that names the value (cut and with control bytes
  // replaced), says why no address can be internal under it and lists the accepted forms.
  std::string Problem;
  bool Accepted() const { return Problem.empty(); }
};

// Accepts, without the blanks around it:
// - a prefix that some address begins with, unchanged ("192.168.1", "10.10.1.", "");
// - a network in CIDR form on an octet boundary, as the prefix it means: "10.0.0.0/8" is "10.",
//   "192.168.1.0/24" is "192.168.1." (not "192.168.1", which also takes 192.168.10.x),
//   "192.168.1.7/32" is "192.168.1.7." (that one address), "0.0.0.0/0" is "" (every address).
//   The address is four numbers 0-255 without leading zeros; bits below the length are dropped,
//   so "192.168.1.7/24" is the network of that host.
// - an IPv6 prefix: the text its addresses begin with as snort mode shows them (RFC 5952, lower
//   case, to which upper-case hex is turned), such as "2001:db8:" or "fe80::"; no CIDR form.
// Anything else is refused.
TInternalNetwork NormalizeInternalNetwork(std::string_view text);

}  // namespace tarn
