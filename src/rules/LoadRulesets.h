// Building the loaded rule sets from a program directory: the temporary rules first (created
// with defaults when missing), then every set that ruleset.rlf names, in the file's order.
// The workstation's start-up and reload commands and the command-line tool all use this.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "rules/AIds.h"

namespace tarn {

// Called before each set is loaded: position, maximum and the text for the progress window.
using TLoadProgressFn = std::function<void(int position, int maximum, const std::string& text)>;

struct TLoadRulesetsOptions {
  TLoadProgressFn Progress;
  // Pause after each set so that a progress window can be seen; the workstation passes 50 ms.
  std::chrono::milliseconds Pause{0};
};

struct TLoadedRulesets {
  TIdsRulesets Rulesets;  // entry 0: the temporary rules, then the lines of ruleset.rlf
  std::string Summary;    // "12 Rules from 3 Sets"; the system log adds " loaded"
};

// Result codes of the single loads are not examined: a missing or damaged set stays in the list
// with whatever its load filled in and counts as a set, and an empty line names the rules folder
// itself, which loads nothing. A missing ruleset.rlf loads only the temporary rules. Errors of the
// operating system (an unreadable list or set, a temporary set that cannot be created) throw
// EInOutError and end the load there.
TLoadedRulesets LoadRulesets(const std::string& programDir,
                             const TLoadRulesetsOptions& options = {});

// "R Rules from N Sets", counting every rule of every set, the temporary set included.
std::string RulesetsSummary(const TIdsRulesets& sets);

}  // namespace tarn
