// The loaded rule sets compiled for fast matching: each rule's tests reduced to numbers once,
// rules that can never match left out, the rest grouped by protocol and address segments, and
// all content patterns in one multi-pattern prefilter (one database builds several times faster
// than one per protocol). Immutable once built;
// TFastMatcher runs it, and its hits are exactly MatchRules' hits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/ContentPrefilter.h"
#include "analysis/DetectionMode.h"
#include "analysis/PortIndex.h"
#include "analysis/PortRange.h"
#include "rules/AIds.h"

namespace tarn {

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
  uint32_t Pattern = 0;  // index into Patterns(): the content bytes as searched
};

// A frame's addresses fall into one of four classes: source external or internal, times
// destination external or internal (an address that was not captured counts as one of the
// two). Class (source - 1) * 2 + (destination - 1), with 1 external and 2 internal.
inline constexpr int kFrameClasses = 4;

// Rules that each require one exact value (a TTL, Seq or Ack), sorted by that value and then
// in set-then-rule order: a frame looks up only the rules of its own value. One flat array with
// the start of each value's rules, as the values are small (a TTL, or a sum of four bytes).
class TFiledRules {
 public:
  struct TEntry {
    int32_t Value;
    uint32_t Rule;
  };
  // The rules filed under value, in set-then-rule order.
  std::span<const TEntry> Of(int32_t value) const {
    if (value < 0 || static_cast<size_t>(value) + 1 >= start_.size()) return {};
    return {entries_.data() + start_[static_cast<size_t>(value)],
            entries_.data() + start_[static_cast<size_t>(value) + 1]};
  }
  bool Empty() const { return entries_.empty(); }
  // Rules must be added in set-then-rule order; Seal sorts them by value once all are in.
  void Add(int32_t value, uint32_t rule) { entries_.push_back({value, rule}); }
  void Seal();

 private:
  std::vector<TEntry> entries_;
  // The rules of value v are entries_[start_[v] .. start_[v + 1]); empty when entries_ is.
  std::vector<uint32_t> start_;
};

// Rules without content that apply to one frame class. A rule that requires one exact TTL, Seq
// or Ack value can pass only for frames with that value, so it is filed under it and never
// looked at for other frames; one that requires the same address on both sides is only looked
// at for frames that have it; the rest are tried on every frame. Each list in set-then-rule
// order.
struct TPlainRules {
  std::vector<uint32_t> Always;
  TPortIndex AlwaysByPort;  // Always by destination port, when that pays
  std::vector<uint32_t> SameAddress;
  TFiledRules ByTTL;
  TFiledRules BySeq;  // byte sums
  TFiledRules ByAck;
};

// A content rule in its pattern's list, with what a frame must be for the rule to apply at all:
// most candidates of a frame are turned away here, without reading the rule itself.
struct TPatternRule {
  uint32_t Rule;     // position in Rules()
  uint8_t Protocol;  // the rule's protocol
  uint8_t Classes;   // bit c: the rule applies to frames of class c
};

struct TProtocolGroup {
  // A rule of segment pair "any" is in the lists of every class: a frame looks at one list of
  // each kind instead of four.
  std::array<TPlainRules, kFrameClasses> Plain;
  // Whether some content rule applies to this class: a frame of a class without one is not
  // scanned at all.
  std::array<bool, kFrameClasses> HasContent{};
};

class TCompiledRules {
 public:
  // Falls back to the portable prefilter when the preferred engine cannot build the patterns.
  static std::shared_ptr<const TCompiledRules> Compile(
      const TIdsRulesets& sets, TPrefilterKind kind = TPrefilterKind::Best,
      TDetectionMode mode = TDetectionMode::Classic);
  // The same with the prefilter that make builds for the patterns; the matcher never takes its
  // word for a hit, so any prefilter gives the same hits as long as it misses nothing.
  using TPrefilterMaker =
      std::function<std::unique_ptr<TContentPrefilter>(const std::vector<TPrefilterPattern>&)>;
  static std::shared_ptr<const TCompiledRules> Compile(
      const TIdsRulesets& sets, const TPrefilterMaker& make,
      TDetectionMode mode = TDetectionMode::Classic);

  // The reading the rules were compiled for; frames must be decoded by it.
  TDetectionMode Mode() const { return mode_; }

  // Rules by their position in set-then-rule order among the rules that can match.
  const std::vector<TCompiledRule>& Rules() const { return rules_; }
  // The group of a protocol number, null when no rule of that protocol can match.
  const TProtocolGroup* Group(uint8_t protocol) const { return groups_[protocol].get(); }
  // Rules of the sets that were compiled, and how many of them can match at all.
  size_t SourceRuleCount() const { return sourceRules_; }
  const std::vector<TPrefilterPattern>& Patterns() const { return patterns_; }
  // Content rules by pattern, each list in set-then-rule order.
  std::span<const TPatternRule> RulesOfPattern(uint32_t pattern) const {
    return {patternRules_.data() + patternStart_[pattern],
            patternRules_.data() + patternStart_[pattern + 1]};
  }
  // Null when no rule has a content that can match.
  const TContentPrefilter* Prefilter() const { return prefilter_.get(); }
  const char* PrefilterName() const { return prefilter_ ? prefilter_->Name() : "none"; }
  // How the prefilter's database was obtained: "compiled", "cache", or "none".
  const char* PrefilterOrigin() const { return prefilter_ ? prefilter_->Origin() : "none"; }

 private:
  std::vector<TCompiledRule> rules_;
  std::vector<TPrefilterPattern> patterns_;
  // The rules of pattern p are patternRules_[patternStart_[p] .. patternStart_[p + 1]): one
  // block instead of a small list per pattern.
  std::vector<uint32_t> patternStart_;
  std::vector<TPatternRule> patternRules_;
  std::unique_ptr<TContentPrefilter> prefilter_;
  std::array<std::unique_ptr<TProtocolGroup>, 256> groups_;
  size_t sourceRules_ = 0;
  TDetectionMode mode_ = TDetectionMode::Classic;
};

}  // namespace tarn
