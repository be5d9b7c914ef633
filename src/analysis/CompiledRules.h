// The loaded rule sets compiled for fast matching: each rule's tests reduced to numbers once,
// rules that can never match left out, the rest grouped by protocol and address segments, and
// all content patterns in one multi-pattern prefilter (one database builds several times faster
// than one per protocol). Immutable once built;
// TFastMatcher runs it, and its hits are exactly MatchRules' hits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ContentPrefilter.h"
#include "rules/AIds.h"

namespace tarn {

// A port condition as an interval of port numbers: passes when a port is present and lies in
// [Low, High], or outside it when Negate. Any passes always, also without a port.
struct TPortRange {
  bool Any = true;
  bool Negate = false;
  int64_t Low = 0;
  int64_t High = -1;
  bool Passes(int32_t port) const {
    if (Any) return true;
    if (port < 0) return false;
    return (port >= Low && port <= High) != Negate;
  }
};

struct TCompiledRule {
  int32_t Set = 0;
  int32_t Rule = 0;
  uint8_t Source = 0, Dest = 0;  // address segments: 0 any, 1 external, 2 internal
  TPortRange SourcePort, DestPort;
  int32_t TTL = 0, Seq = 0, Ack = 0;  // 0: not tested
  bool Sameip = false;
  bool HasContent = false;
  bool Caseless = false;
  int32_t Offset = 0, Depth = 0;
  uint8_t Protocol = 0;
  uint32_t Pattern = 0;  // index into Patterns()
  std::string Needle;    // the content bytes as searched (hex decoded, folded when Caseless)
};

// Address segment pair of a rule: source segment * 3 + destination segment, each 0 any,
// 1 external, 2 internal.
inline constexpr int kSegmentPairs = 9;

// Rules without content of one segment pair. A rule that requires one exact TTL, Seq or Ack
// value can pass only for frames with that value, so it is filed under it and never looked at
// for other frames; the rest are tried on every frame. Each list in set-then-rule order.
struct TPlainRules {
  std::vector<uint32_t> Always;
  std::vector<std::vector<uint32_t>> ByTTL;  // 256 lists when some rule is filed here
  std::vector<std::vector<uint32_t>> BySeq;  // 1021 lists (byte sums 0..1020)
  std::vector<std::vector<uint32_t>> ByAck;
};

struct TProtocolGroup {
  std::array<TPlainRules, kSegmentPairs> Plain;
  // Whether some content rule has this segment pair: a frame none of whose pairs has one is
  // not scanned at all.
  std::array<bool, kSegmentPairs> HasContent{};
};

class TCompiledRules {
 public:
  // Falls back to the portable prefilter when the preferred engine cannot build the patterns.
  static std::shared_ptr<const TCompiledRules> Compile(const TIdsRulesets& sets,
                                                       TPrefilterKind kind = TPrefilterKind::Best);

  // Rules by their position in set-then-rule order among the rules that can match.
  const std::vector<TCompiledRule>& Rules() const { return rules_; }
  // The group of a protocol number, null when no rule of that protocol can match.
  const TProtocolGroup* Group(uint8_t protocol) const { return groups_[protocol].get(); }
  // Rules of the sets that were compiled, and how many of them can match at all.
  size_t SourceRuleCount() const { return sourceRules_; }
  const std::vector<TPrefilterPattern>& Patterns() const { return patterns_; }
  // Content rules by pattern, each list in set-then-rule order.
  const std::vector<uint32_t>& RulesOfPattern(uint32_t pattern) const {
    return rulesOfPattern_[pattern];
  }
  // Null when no rule has a content that can match.
  const TContentPrefilter* Prefilter() const { return prefilter_.get(); }
  const char* PrefilterName() const { return prefilter_ ? prefilter_->Name() : "none"; }
  // How the prefilter's database was obtained: "compiled", "cache", or "none".
  const char* PrefilterOrigin() const { return prefilter_ ? prefilter_->Origin() : "none"; }

 private:
  std::vector<TCompiledRule> rules_;
  std::vector<TPrefilterPattern> patterns_;
  std::vector<std::vector<uint32_t>> rulesOfPattern_;
  std::unique_ptr<TContentPrefilter> prefilter_;
  std::array<std::unique_ptr<TProtocolGroup>, 256> groups_;
  size_t sourceRules_ = 0;
};

}  // namespace tarn
