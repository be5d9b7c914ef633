// Compiling the loaded rule sets for TFastMatcher.
#include "analysis/CompiledRules.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "analysis/RuleViability.h"

namespace tarn {
namespace {

// Everything but the content pattern, of a rule that can match.
void CompileHead(const TIdsRule& r, TCompiledRule& c) {
  // CheckRule let through only the modes PortRangeOf takes (0-4, 10-14).
  c.SourcePort = PortRangeOf(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd);
  c.DestPort = PortRangeOf(r.DestPortmode, r.DestPortFrom, r.DestPortEnd);
  c.Source = r.Source;
  c.Dest = r.Dest;
  c.TTL = r.TTL;
  c.Seq = r.Seq;
  c.Ack = r.Ack;
  c.Sameip = r.Sameip == 1;
}

// The content test of a rule that can match, folded as MatchRules folds it: classic before the
// hex section is decoded, snort after. needle gets the bytes as searched.
void CompileContent(const TIdsRule& r, TCompiledRule& c, std::string& needle, TDetectionMode mode) {
  if (r.Content.empty()) return;
  const bool fold = r.Nocase == 1;
  needle = SearchedPattern(r.Content, fold, mode).value_or(std::string());
  c.HasContent = true;
  c.Caseless = fold && std::any_of(needle.begin(), needle.end(),
                                   [](char ch) { return ch >= 'a' && ch <= 'z'; });
  c.Offset = r.Offset;
  c.Depth = r.Depth;
}

void FilePlain(const TCompiledRule& c, uint32_t index, TPlainRules& plain) {
  if (c.TTL != 0)
    plain.ByTTL.Add(c.TTL, index);
  else if (c.Seq != 0)
    plain.BySeq.Add(c.Seq, index);
  else if (c.Ack != 0)
    plain.ByAck.Add(c.Ack, index);
  else if (c.Sameip)
    plain.SameAddress.push_back(index);
  else
    plain.Always.push_back(index);
}

// Whether a rule with these address segments (0 any) applies to frames of class cls.
bool AppliesTo(const TCompiledRule& c, int cls) {
  const int source = cls / 2 + 1, dest = cls % 2 + 1;
  return (c.Source == 0 || c.Source == source) && (c.Dest == 0 || c.Dest == dest);
}

// A content pattern as a key: its bytes, viewed in the pattern table, and the case mode.
struct TPatternKey {
  std::string_view Bytes;
  bool Caseless;
  bool operator==(const TPatternKey&) const = default;
};

struct TPatternKeyHash {
  size_t operator()(const TPatternKey& k) const {
    return std::hash<std::string_view>()(k.Bytes) ^ static_cast<size_t>(k.Caseless);
  }
};

}  // namespace

void TFiledRules::Seal() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TEntry& a, const TEntry& b) { return a.Value < b.Value; });
  start_.clear();
  if (entries_.empty()) return;
  // Values of rules that can match are 1-255 (TTL) or 1-1020 (byte sums); a rule that can
  // never match is not filed at all, so the table stays small.
  const auto top = static_cast<size_t>(std::max(entries_.back().Value, 0));
  start_.assign(top + 2, 0);
  for (const TEntry& e : entries_)
    if (e.Value >= 0) ++start_[static_cast<size_t>(e.Value) + 1];
  // Values below 0 sort first and are never looked up: the counts start after them.
  const auto negative = static_cast<uint32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Value < 0; }));
  start_[0] = negative;
  for (size_t v = 1; v < start_.size(); ++v) start_[v] += start_[v - 1];
}

std::shared_ptr<const TCompiledRules> TCompiledRules::Compile(const TIdsRulesets& sets,
                                                              TPrefilterKind kind,
                                                              TDetectionMode mode) {
  return Compile(
      sets,
      [kind](const std::vector<TPrefilterPattern>& patterns) {
        return MakeContentPrefilter(patterns, kind);
      },
      mode);
}

std::shared_ptr<const TCompiledRules> TCompiledRules::Compile(const TIdsRulesets& sets,
                                                              const TPrefilterMaker& make,
                                                              TDetectionMode mode) {
  auto out = std::make_shared<TCompiledRules>();
  out->mode_ = mode;
  for (int s = 0; s < sets.Count(); ++s)
    out->sourceRules_ += static_cast<size_t>(sets[s].Rules.Count());
  // Sized once: a rule adds at most one pattern, so the table never moves and the keys may view
  // the bytes it holds.
  out->rules_.reserve(out->sourceRules_);
  out->patterns_.reserve(out->sourceRules_);
  std::unordered_map<TPatternKey, uint32_t, TPatternKeyHash> patternIds;
  patternIds.reserve(out->sourceRules_);
  std::string needle;
  for (int s = 0; s < sets.Count(); ++s) {
    const TIdsRules& rules = sets[s].Rules;
    for (int i = 0; i < rules.Count(); ++i) {
      const TIdsRule& r = rules[i];
      TCompiledRule c;
      c.Set = s;
      c.Rule = i;
      c.Protocol = r.Protocol;
      // Left out here and nowhere else, so that the check and the matcher cannot disagree.
      if (IsDead(CheckRule(r, std::nullopt, mode))) continue;
      CompileHead(r, c);
      CompileContent(r, c, needle, mode);
      auto& group = out->groups_[r.Protocol];
      if (!group) group = std::make_unique<TProtocolGroup>();
      const auto index = static_cast<uint32_t>(out->rules_.size());
      if (c.HasContent) {
        const auto known = patternIds.find({needle, c.Caseless});
        if (known != patternIds.end()) {
          c.Pattern = known->second;
        } else {
          c.Pattern = static_cast<uint32_t>(out->patterns_.size());
          out->patterns_.push_back({std::move(needle), c.Caseless});
          patternIds.emplace(TPatternKey{out->patterns_.back().Bytes, c.Caseless}, c.Pattern);
        }
        for (int cls = 0; cls < kFrameClasses; ++cls)
          if (AppliesTo(c, cls)) group->HasContent[static_cast<size_t>(cls)] = true;
      } else {
        for (int cls = 0; cls < kFrameClasses; ++cls)
          if (AppliesTo(c, cls)) FilePlain(c, index, group->Plain[static_cast<size_t>(cls)]);
      }
      out->rules_.push_back(c);
    }
  }
  for (const auto& group : out->groups_)
    if (group)
      for (TPlainRules& plain : group->Plain) {
        plain.AlwaysByPort.Build(out->rules_, plain.Always);
        plain.ByTTL.Seal();
        plain.BySeq.Seal();
        plain.ByAck.Seal();
      }
  // Counting, then filling in rule order keeps each pattern's list in set-then-rule order.
  out->patternStart_.assign(out->patterns_.size() + 1, 0);
  for (const TCompiledRule& c : out->rules_)
    if (c.HasContent) ++out->patternStart_[c.Pattern + 1];
  for (size_t p = 1; p < out->patternStart_.size(); ++p)
    out->patternStart_[p] += out->patternStart_[p - 1];
  out->patternRules_.resize(out->patternStart_.back());
  std::vector<uint32_t> next(out->patternStart_.begin(), out->patternStart_.end() - 1);
  for (uint32_t i = 0; i < out->rules_.size(); ++i) {
    const TCompiledRule& c = out->rules_[i];
    if (!c.HasContent) continue;
    uint8_t classes = 0;
    for (int cls = 0; cls < kFrameClasses; ++cls)
      if (AppliesTo(c, cls)) classes |= static_cast<uint8_t>(1u << cls);
    out->patternRules_[next[c.Pattern]++] = {i, c.Protocol, classes};
  }

  if (!out->patterns_.empty()) {
    try {
      out->prefilter_ = make(out->patterns_);
    } catch (const std::runtime_error&) {
      // A database the engine refuses must not cost the detection: the portable scanner takes
      // any byte pattern.
      out->prefilter_ = MakePortablePrefilter(out->patterns_);
    }
  }
  return out;
}

}  // namespace tarn
