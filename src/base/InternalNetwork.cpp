// Checking and converting the INTERNAL network setting.
#include "base/InternalNetwork.h"

#include <array>

namespace tarn {
namespace {

constexpr size_t kShownValueBytes = 40;

constexpr const char* kAcceptedForms =
    "accepted forms: the start of a dotted address (192.168.1, which also takes "
    "192.168.10.x; 192.168.1., which does not), a network in CIDR form on an octet boundary "
    "(10.0.0.0/8, 172.16.0.0/16, 192.168.1.0/24), one address (192.168.1.7/32), every address "
    "(0.0.0.0/0, or empty)";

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

std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The value as a message may show it: bounded, and no control byte that a terminal or a list
// row would act on.
std::string Shown(std::string_view value) {
  std::string out(value.substr(0, kShownValueBytes));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (value.size() > kShownValueBytes) out += "...";
  return out;
}

TInternalNetwork Refused(std::string_view value, const char* reason) {
  return {std::string(value), "INTERNAL \"" + Shown(value) + "\" can match no address (" + reason +
                                  "); " + kAcceptedForms};
}

// The four octet texts of "a.b.c.d", or an empty view in the first when it is no such address.
std::array<std::string_view, 4> Octets(std::string_view address) {
  std::array<std::string_view, 4> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t dot = i < 3 ? address.find('.') : address.size();
    if (dot == std::string_view::npos || !OctetText(address.substr(0, dot))) return {};
    out[i] = address.substr(0, dot);
    address.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return out;
}

TInternalNetwork FromCidr(std::string_view original, std::string_view value, size_t slash) {
  const std::array<std::string_view, 4> octets = Octets(value.substr(0, slash));
  const std::string_view length = value.substr(slash + 1);
  if (octets[0].empty() || length.empty() || length.size() > 2 ||
      length.find_first_not_of("0123456789") != std::string_view::npos)
    return Refused(original, "a network in CIDR form is four numbers 0-255, a slash and a length");
  const int bits = std::stoi(std::string(length));
  if (bits % 8 != 0 || bits > 32 || length.size() != std::to_string(bits).size())
    return Refused(original,
                   "the length of a network in CIDR form must be /0, /8, /16, /24 or /32");
  std::string prefix;
  for (int i = 0; i < bits / 8; ++i) {
    prefix += octets[static_cast<size_t>(i)];
    prefix += '.';
  }
  return {prefix, {}};
}

// An IPv6 network is the text its addresses begin with, in the lower-case form frames are shown
// in ("2001:db8:"): zero runs written as "::" there make a CIDR length and a text prefix
// disagree, so no CIDR form is read for it.
TInternalNetwork Ipv6Prefix(std::string_view original, std::string_view value) {
  if (value.find('/') != std::string_view::npos)
    return Refused(original,
                   "an IPv6 network is written as the text its addresses begin with, such as "
                   "2001:db8:, not in CIDR form");
  if (value.size() > 45 || value.find_first_not_of("0123456789abcdefABCDEF:.") != value.npos ||
      value.find(":::") != std::string_view::npos)
    return Refused(original, "no IPv6 address begins with it");
  std::string prefix(value);
  for (char& c : prefix)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return {prefix, {}};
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

TInternalNetwork NormalizeInternalNetwork(std::string_view text) {
  const std::string_view value = Trimmed(text);
  if (value.find(':') != std::string_view::npos) return Ipv6Prefix(text, value);
  if (const size_t slash = value.find('/'); slash != std::string_view::npos)
    return FromCidr(text, value, slash);
  if (!SomeAddressBeginsWith(value)) return Refused(text, "no dotted address begins with it");
  return {std::string(value), {}};
}

}  // namespace tarn
