// The reference rule matcher: every rule of every set tested against one decoded packet, in
// order, with the cheap header tests first. Faster engines must give exactly its hits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/DetectionMode.h"
#include "rules/AIds.h"

namespace tarn {

// A rule that matched: 0-based position of its set in the loaded sets and of the rule in its set.
struct TRuleHit {
  int32_t Ruleset = 0;
  int32_t Rule = 0;
  bool operator==(const TRuleHit&) const = default;
};

// Appends one hit per matching rule to hits, in set-then-rule order. internalNetwork is the
// INTERNAL prefix (AddressIsInternal says which addresses it takes); pass a copy taken for this
// frame, never a text the UI thread may change meanwhile. The caller counts the alerts
// (AlertCount grows by the number of hits appended).
// In snort mode packet comes from DecodeFrameSnort: a frame that is not IP matches no rule, a
// rule of protocol 4 takes every IP frame, and contents are searched as Snort searches them.
void MatchRules(const TIdsRulesets& sets, const TDecodedPacket& packet,
                std::string_view internalNetwork, std::vector<TRuleHit>& hits,
                TDetectionMode mode = TDetectionMode::Classic);

// One rule against one packet, the tests of MatchRules.
bool RuleMatches(const TIdsRule& rule, const TDecodedPacket& packet,
                 std::string_view internalNetwork, TDetectionMode mode = TDetectionMode::Classic);

// Whether a rule's protocol takes the packet: equal numbers, and in snort mode protocol 4 (IP)
// for every IP frame.
inline bool ProtocolMatches(uint8_t ruleProtocol, const TDecodedPacket& packet,
                            TDetectionMode mode) {
  if (mode == TDetectionMode::Snort) {
    if (packet.IpVersion == 0) return false;
    if (ruleProtocol == kProtocolIp) return true;
  }
  return ruleProtocol == packet.Protocol;
}

// Address segment test: 0 any, 1 external, 2 internal, anything else fails.
bool SegmentMatches(int segment, std::string_view address, std::string_view internalNetwork);

// Port modes 0..4 and their negations 10..14. An empty port text never matches a mode other
// than 0, negated modes included; nor does a text that is not a decimal number.
bool PortMatches(int mode, int32_t from, int32_t end, std::string_view portText);

// The part of a content of `length` bytes that a rule searches, [offset, offset + depth) with
// positions counted from 1 and 0 meaning no limit; nullopt when nothing of it is left. In snort
// mode offset counts the bytes skipped, as Snort counts it (offset 0 is the first byte, a
// negative one counts as 0). In 64-bit, so that extreme offsets and depths cannot overflow.
struct TContentWindow {
  size_t Start, Count;
};
inline std::optional<TContentWindow> ContentWindow(int32_t offset, int32_t depth, size_t length,
                                                   TDetectionMode mode = TDetectionMode::Classic) {
  const auto size = static_cast<int64_t>(length);
  int64_t start = 0, count = size;
  if (mode == TDetectionMode::Snort)
    start = std::max<int64_t>(offset, 0);
  else if (offset != 0)
    start = std::max<int64_t>(offset, 1) - 1;
  if (depth != 0) count = depth;
  if (offset != 0 && depth == 0) count = size - start;
  if (count < 0 || start >= size) return std::nullopt;
  count = std::min(count, size - start);
  return TContentWindow{static_cast<size_t>(start), static_cast<size_t>(count)};
}

// Where the (hex-decoded) pattern first occurs in the window of content: its position in content
// and its length in bytes. nocase 1 folds A-Z before the hex section is decoded, so bytes written
// in hex are compared as written; in snort mode it folds the decoded pattern, so a capital
// written in hex matches both cases.
struct TContentFind {
  size_t Offset, Length;
};
std::optional<TContentFind> FindContent(std::string_view pattern, std::string_view content,
                                        int32_t offset, int32_t depth, uint8_t nocase,
                                        TDetectionMode mode = TDetectionMode::Classic);
// Whether FindContent finds it.
bool ContentMatches(std::string_view pattern, std::string_view content, int32_t offset,
                    int32_t depth, uint8_t nocase, TDetectionMode mode = TDetectionMode::Classic);

// Decodes the first |..| section of a pattern into bytes ("USER |0D 0A|" -> "USER \r\n"); later
// bars stay literal, a pattern without two bars is returned unchanged. nullopt when the section
// holds anything but two-digit hex numbers separated by single blanks.
std::optional<std::string> DecodeHexSection(std::string_view pattern);

// A content pattern as it is searched: its hex section decoded and, with fold, A-Z folded; classic
// folds the pattern as written, so bytes written in hex stay as written, snort folds the decoded
// bytes. nullopt for a faulty hex section.
std::optional<std::string> SearchedPattern(std::string_view pattern, bool fold,
                                           TDetectionMode mode);

}  // namespace tarn
