// The reference rule matcher: every rule of every set tested against one decoded packet, in
// order, with the cheap header tests first. Faster engines must give exactly its hits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "rules/AIds.h"

namespace tarn {

// A rule that matched: 0-based position of its set in the loaded sets and of the rule in its set.
struct TRuleHit {
  int32_t Ruleset = 0;
  int32_t Rule = 0;
  bool operator==(const TRuleHit&) const = default;
};

// Appends one hit per matching rule to hits, in set-then-rule order. internalNetwork is the
// prefix of the dotted address text that makes an address internal; pass a copy taken for this
// frame, never a text the UI thread may change meanwhile. The caller counts the alerts
// (AlertCount grows by the number of hits appended).
void MatchRules(const TIdsRulesets& sets, const TDecodedPacket& packet,
                std::string_view internalNetwork, std::vector<TRuleHit>& hits);

// One rule against one packet, the tests of MatchRules.
bool RuleMatches(const TIdsRule& rule, const TDecodedPacket& packet,
                 std::string_view internalNetwork);

// Address segment test: 0 any, 1 external, 2 internal, anything else fails.
bool SegmentMatches(int segment, std::string_view address, std::string_view internalNetwork);

// Port modes 0..4 and their negations 10..14. An empty port text never matches a mode other
// than 0, negated modes included; nor does a text that is not a decimal number.
bool PortMatches(int mode, int32_t from, int32_t end, std::string_view portText);

// Searches the (hex-decoded) pattern in the window [offset, offset + depth) of content,
// positions counted from 1, 0 meaning no limit. nocase 1 folds A-Z before the hex section is
// decoded, so bytes written in hex are compared as written.
bool ContentMatches(std::string_view pattern, std::string_view content, int32_t offset,
                    int32_t depth, uint8_t nocase);

// Decodes the first |..| section of a pattern into bytes ("USER |0D 0A|" -> "USER \r\n"); later
// bars stay literal, a pattern without two bars is returned unchanged. nullopt when the section
// holds anything but two-digit hex numbers separated by single blanks.
std::optional<std::string> DecodeHexSection(std::string_view pattern);

}  // namespace tarn
