// Building the immutable snapshot of the loaded rule sets.
#include "analysis/RulesetSnapshot.h"

#include <string_view>
#include <unordered_map>

namespace tarn {

// Out-of-range indices get one static empty string, so the returned reference stays valid after
// the call.
const std::shared_ptr<const std::string>& TRulesetSnapshot::MessageOf(int set, int rule) const {
  static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
  if (set < 0 || static_cast<size_t>(set) >= Messages.size()) return empty;
  const auto& row = Messages[static_cast<size_t>(set)];
  if (rule < 0 || static_cast<size_t>(rule) >= row.size()) return empty;
  return row[static_cast<size_t>(rule)];
}

// Returns null when either index is out of range.
const TRuleStamp* TRuleStamps::Of(int set, int rule) const {
  if (set < 0 || static_cast<size_t>(set) >= Rules.size()) return nullptr;
  const auto& rules = Rules[static_cast<size_t>(set)];
  if (rule < 0 || static_cast<size_t>(rule) >= rules.size()) return nullptr;
  return &rules[static_cast<size_t>(rule)];
}

namespace {

std::shared_ptr<const TRuleStamps> MakeStamps(const TIdsRulesets& sets, TDetectionMode mode) {
  auto stamps = std::make_shared<TRuleStamps>();
  // The reserve for every set means emplace_back never reallocates, so the Name and File pointers
  // stored in each stamp stay valid.
  stamps->Sets.reserve(static_cast<size_t>(sets.Count()));
  stamps->Rules.resize(static_cast<size_t>(sets.Count()));
  for (int s = 0; s < sets.Count(); ++s) {
    const TIdsRuleset& set = sets[s];
    const TRuleStamps::TSet& named =
        stamps->Sets.emplace_back(TRuleStamps::TSet{set.Rulesetname, set.Rulesetfilename});
    auto& rules = stamps->Rules[static_cast<size_t>(s)];
    rules.reserve(static_cast<size_t>(set.Rules.Count()));
    for (const TIdsRule& r : set.Rules)
      rules.push_back({&named.Name, &named.File, r.Sid, r.Classtype, r.Content, r.Offset, r.Depth,
                       r.Nocase, mode});
  }
  return stamps;
}

}  // namespace

std::shared_ptr<const TRulesetSnapshot> MakeSnapshot(TIdsRulesets sets, TDetectionMode mode) {
  auto snap = std::make_shared<TRulesetSnapshot>();
  snap->Sets = std::move(sets);
  snap->Mode = mode;
  // Rules with equal Msg text share one string instead of holding copies.
  std::unordered_map<std::string_view, std::shared_ptr<const std::string>> shared;
  snap->Messages.resize(static_cast<size_t>(snap->Sets.Count()));
  for (int s = 0; s < snap->Sets.Count(); ++s) {
    const TIdsRules& rules = snap->Sets[s].Rules;
    auto& row = snap->Messages[static_cast<size_t>(s)];
    row.reserve(static_cast<size_t>(rules.Count()));
    for (const TIdsRule& rule : rules) {
      auto& msg = shared[rule.Msg];  // the key views the rule's own text, which outlives the map
      if (!msg) msg = std::make_shared<const std::string>(rule.Msg);
      row.push_back(msg);
    }
  }
  // Stamps and the compiled rules are built from snap->Sets after the move, so they read the
  // snapshot's own copy.
  snap->Stamps = MakeStamps(snap->Sets, mode);
  // Asks for the best prefilter, which is Hyperscan when it is built in and the portable one
  // otherwise.
  snap->Compiled = TCompiledRules::Compile(snap->Sets, TPrefilterKind::Best, mode);
  return snap;
}

}  // namespace tarn
