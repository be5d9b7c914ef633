// Whether a rule can ever match a frame, and if not, why. The rule language has edges a rule
// writer cannot see (ports only on TCP frames, byte sums for Seq and Ack, one decoded hex
// section, a content window that overlaps the header bytes); such rules load, cost time and stay
// silent. The compiled matcher leaves out exactly the rules this calls dead, so the two cannot
// disagree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/DetectionMode.h"
#include "rules/AIds.h"

namespace tarn {

enum class TViability : uint8_t {
  Live,
  // Dead: no frame can ever match.
  AddressMode,
  PortMode,
  PortWithoutTcp,
  PortNeverPasses,
  TtlRange,
  ByteSumRange,
  HexSection,
  EmptyPattern,
  HexCapitalNocase,
  DepthShort,
  SameipSegments,
  HeaderClash,
  NoExternal,
  NoInternal,
  // Live, but only for frames the rule's writer hardly meant.
  OnlyIpInIp,
  OnlyProtocolZero,
};
inline constexpr int kViabilityKinds = static_cast<int>(TViability::OnlyProtocolZero) + 1;

inline bool IsDead(TViability v) {
  return v != TViability::Live && v < TViability::OnlyIpInIp;
}
inline bool IsNarrow(TViability v) {
  return v >= TViability::OnlyIpInIp;
}

// internalNetwork: the INTERNAL prefix the rule will run with; nullopt when it is not known
// (compiled rules serve every prefix), which leaves out the verdicts that depend on it. In snort
// mode the verdicts are those of that reading: ports on TCP and UDP (and "ip"), Seq and Ack on
// TCP only, content in the payload, nocase folding the hex bytes too, and "ip" for every frame.
TViability CheckRule(const TIdsRule& rule, std::optional<std::string_view> internalNetwork,
                     TDetectionMode mode = TDetectionMode::Classic);

// One short reason, for a list row or a tool tip ("non-TCP rule with a port test"), in the words
// of the mode.
const char* ViabilityReason(TViability v, TDetectionMode mode = TDetectionMode::Classic);
// The same as a count's noun in a summary ("98 non-TCP rules with a port test").
const char* ViabilityPlural(TViability v, TDetectionMode mode = TDetectionMode::Classic);

// Rules counted by verdict, and the one summary line of them: "3 of 42 rules can never match: 2
// non-TCP rules with a port test, 1 rule with a TTL outside 1-255; 4 more match only rare
// frames: 4 "ip" rules (IP-in-IP only)".
struct TViabilityCounts {
  std::array<int, kViabilityKinds> Of{};
  int Rules = 0;
  void Add(TViability v) {
    ++Of[static_cast<size_t>(v)];
    ++Rules;
  }
  int Dead() const;
  int Narrow() const;
};
std::string ViabilitySummary(const TViabilityCounts& counts,
                             TDetectionMode mode = TDetectionMode::Classic);

// The rules of a set that can never match in mode but can in the other one, as the line an import
// adds after its summary: "21 rules match only in snort mode"; empty when there are none.
std::string OtherModeNote(const TIdsRules& rules, std::optional<std::string_view> internalNetwork,
                          TDetectionMode mode);

}  // namespace tarn
