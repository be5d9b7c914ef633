// Building the immutable snapshot of the loaded rule sets.
#include "analysis/RulesetSnapshot.h"

#include <string_view>
#include <unordered_map>

namespace tarn {

const std::shared_ptr<const std::string>& TRulesetSnapshot::MessageOf(int set, int rule) const {
  static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
  if (set < 0 || static_cast<size_t>(set) >= Messages.size()) return empty;
  const auto& row = Messages[static_cast<size_t>(set)];
  if (rule < 0 || static_cast<size_t>(rule) >= row.size()) return empty;
  return row[static_cast<size_t>(rule)];
}

std::shared_ptr<const TRulesetSnapshot> MakeSnapshot(TIdsRulesets sets) {
  auto snap = std::make_shared<TRulesetSnapshot>();
  snap->Sets = std::move(sets);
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
  snap->Compiled = TCompiledRules::Compile(snap->Sets);
  return snap;
}

}  // namespace tarn
