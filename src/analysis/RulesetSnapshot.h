// The loaded rule sets as the capture worker sees them: built once per (re)load, never changed
// afterwards, and swapped in whole, so a frame never meets a half-loaded collection. Rows of the
// IDS log keep the rule messages alive through the shared pointers held here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "rules/AIds.h"

namespace tarn {

struct TRulesetSnapshot {
  TIdsRulesets Sets;
  // Messages[set][rule]: the rule's Msg; rules with the same text share one string.
  std::vector<std::vector<std::shared_ptr<const std::string>>> Messages;
  // Sets compiled for TFastMatcher, built with the snapshot.
  std::shared_ptr<const TCompiledRules> Compiled;

  // The message of a rule, or an empty text for a position that does not exist.
  const std::shared_ptr<const std::string>& MessageOf(int set, int rule) const;
};

std::shared_ptr<const TRulesetSnapshot> MakeSnapshot(TIdsRulesets sets);

}  // namespace tarn
