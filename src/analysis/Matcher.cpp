// The reference rule matcher.
#include "analysis/Matcher.h"

#include <algorithm>
#include <charconv>

#include "base/InternalNetwork.h"

namespace tarn {
namespace {

// Gives 0-15 for 0-9, a-f and A-F, and -1 for any other byte, which DecodeHexSection takes as a
// faulty section.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII A-Z move, by adding 32; every other byte, those above 127 included, passes unchanged,
// so no locale is involved.
unsigned char FoldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

bool SegmentMatches(int segment, std::string_view address, std::string_view internalNetwork) {
  switch (segment) {
    case segAny:
      return true;
    case segExternal:
      // External is the exact negation of the internal test, so each address counts as exactly one
      // of the two.
      return !AddressIsInternal(address, internalNetwork);
    case segInternal:
      return AddressIsInternal(address, internalNetwork);
    default:
      return false;
  }
}

bool PortMatches(int mode, int32_t from, int32_t end, std::string_view portText) {
  // Mode 0 passes before the text is parsed, so a frame without ports still matches a rule that
  // names none.
  if (mode == 0) return true;
  int32_t p = -1;
  if (!portText.empty()) {
    const auto res = std::from_chars(portText.data(), portText.data() + portText.size(), p);
    // Text such as "80x" (parse stops early) or a number beyond int32 range both end up as -1, the
    // mark for no usable port.
    if (res.ec != std::errc() || res.ptr != portText.data() + portText.size()) p = -1;
  }
  // Tested before negation, so an unusable port fails modes 11-14 as well instead of passing
  // through the negation.
  if (p == -1) return false;
  // Modes outside 0-4 and 10-14 fail the rule; negating "no such mode" must not make them pass.
  if ((mode > 4 && mode < 10) || mode > 14 || mode < 0) return false;
  // Negated modes share the test of 0-4: mode 12 with from 1000 and end 2000 tests 1000 <= p <=
  // 2000, so port 80 gives false and passes once negated. Mode 10 reaches default, gives false and
  // so passes every readable port.
  const int base = mode <= 9 ? mode : mode - 10;
  bool r = false;
  switch (base) {
    case 1:
      r = p == from;
      break;
    case 2:
      r = from <= p && p <= end;
      break;
    case 3:
      r = p <= from;
      break;
    case 4:
      r = p >= from;
      break;
    default:
      r = false;
  }
  return mode >= 10 ? !r : r;
}

std::optional<std::string> DecodeHexSection(std::string_view pattern) {
  const auto open = pattern.find('|');
  // Without a bar, or with only one, the pattern is a plain byte string.
  if (open == std::string_view::npos) return std::string(pattern);
  const auto close = pattern.find('|', open + 1);
  if (close == std::string_view::npos) return std::string(pattern);
  const std::string_view inner = pattern.substr(open + 1, close - open - 1);

  // Text before the opening bar is kept raw; hex is read only between the first two bars.
  std::string out(pattern.substr(0, open));
  size_t i = 0;
  while (i < inner.size()) {
    // One blank is allowed before each number, the first included; two blanks in a row are faulty.
    // "|0D 0A|" reads 0D at 0, skips the blank at 2, reads 0A at 3 and ends at 5.
    if (inner[i] == ' ') {
      ++i;
      if (i == inner.size()) break;  // one blank after the last number
      if (inner[i] == ' ') return std::nullopt;
    }
    // "|0D0|" fails here at i 2, as no second digit follows.
    if (i + 1 >= inner.size()) return std::nullopt;  // odd number of digits
    const int hi = HexValue(inner[i]), lo = HexValue(inner[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "0D" gives 0 * 16 + 13 = 13, a carriage return.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Everything after the closing bar is kept raw, further bars included.
  out += pattern.substr(close + 1);
  return out;
}

std::optional<TContentFind> FindContent(std::string_view pattern, std::string_view content,
                                        int32_t offset, int32_t depth, uint8_t nocase,
                                        TDetectionMode mode) {
  // An empty content never matches, whatever the pattern.
  if (content.empty()) return std::nullopt;
  const bool fold = nocase == 1;
  const std::optional<TContentWindow> range = ContentWindow(offset, depth, content.size(), mode);
  if (!range) return std::nullopt;
  const std::string_view window = content.substr(range->Start, range->Count);

  // Folding the window byte by byte is the same as searching a lower-cased copy of the content.
  const auto same = [fold](char w, char n) {
    const auto wc = static_cast<unsigned char>(w);
    return (fold ? FoldCase(wc) : wc) == static_cast<unsigned char>(n);
  };
  auto find = [&](std::string_view needle, auto equal) -> std::optional<TContentFind> {
    // An empty needle never matches, and one longer than the window cannot fit.
    if (needle.empty() || needle.size() > window.size()) return std::nullopt;
    const auto at = std::search(window.begin(), window.end(), needle.begin(), needle.end(), equal);
    if (at == window.end()) return std::nullopt;
    // The offset counts from the start of the whole content: classic offset 5 gives Start 4, so a
    // find at window index 2 reports 6.
    return TContentFind{range->Start + static_cast<size_t>(at - window.begin()), needle.size()};
  };

  // A pattern without a bar needs no decoding, so no copy of it is made.
  if (pattern.find('|') == std::string_view::npos) {
    if (!fold) return find(pattern, same);
    // Without a hex section, folding the pattern byte by byte needs no decoded copy.
    return find(pattern, [](char w, char n) {
      return FoldCase(static_cast<unsigned char>(w)) == FoldCase(static_cast<unsigned char>(n));
    });
  }
  // The decoded needle is already folded when fold is set, so only the window bytes need folding
  // here.
  const std::optional<std::string> needle = SearchedPattern(pattern, fold, mode);
  if (!needle) return std::nullopt;
  return find(*needle, same);
}

std::optional<std::string> SearchedPattern(std::string_view pattern, bool fold,
                                           TDetectionMode mode) {
  const auto foldAll = [](std::string& text) {
    for (char& c : text) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  };
  std::string folded(pattern);
  // Folding before decoding changes hex digits only in case, and HexValue reads both cases, so
  // decoding still works.
  if (fold && mode == TDetectionMode::Classic) foldAll(folded);
  std::optional<std::string> needle = DecodeHexSection(folded);
  if (needle && fold && mode == TDetectionMode::Snort) foldAll(*needle);
  return needle;
}

bool ContentMatches(std::string_view pattern, std::string_view content, int32_t offset,
                    int32_t depth, uint8_t nocase, TDetectionMode mode) {
  return FindContent(pattern, content, offset, depth, nocase, mode).has_value();
}

bool RuleMatches(const TIdsRule& rule, const TDecodedPacket& packet,
                 std::string_view internalNetwork, TDetectionMode mode) {
  // A non-IP frame in snort mode matches nothing, before any other test is made.
  if (mode == TDetectionMode::Snort && packet.IpVersion == 0) return false;
  if (!SegmentMatches(rule.Source, packet.SourceAddress, internalNetwork)) return false;
  if (!SegmentMatches(rule.Dest, packet.DestAddress, internalNetwork)) return false;
  if (!ProtocolMatches(rule.Protocol, packet, mode)) return false;
  if (!PortMatches(rule.SourcePortmode, rule.SourcePortFrom, rule.SourcePortEnd, packet.SourcePort))
    return false;
  if (!PortMatches(rule.DestPortmode, rule.DestPortFrom, rule.DestPortEnd, packet.DestPort))
    return false;
  // Zero means any value for TTL, Ack and Seq, so a rule cannot require a value of zero.
  if (rule.TTL != 0 && packet.TTL != rule.TTL) return false;
  if (rule.Ack != 0 && packet.Ack != rule.Ack) return false;
  if (rule.Seq != 0 && packet.Seq != rule.Seq) return false;
  // The content search, the costliest test, comes last, after every cheap header test has passed.
  if (!rule.Content.empty() &&
      !ContentMatches(rule.Content, packet.Content, rule.Offset, rule.Depth, rule.Nocase, mode))
    return false;
  // Sameip compares the address texts as decoded.
  if (rule.Sameip == 1 && packet.SourceAddress != packet.DestAddress) return false;
  return true;
}

void MatchRules(const TIdsRulesets& sets, const TDecodedPacket& packet,
                std::string_view internalNetwork, std::vector<TRuleHit>& hits,
                TDetectionMode mode) {
  // hits is appended to and never cleared here; the caller clears it between packets.
  for (int s = 0; s < sets.Count(); ++s) {
    const TIdsRules& rules = sets[s].Rules;
    for (int r = 0; r < rules.Count(); ++r)
      if (RuleMatches(rules[r], packet, internalNetwork, mode)) hits.push_back({s, r});
  }
}

}  // namespace tarn
