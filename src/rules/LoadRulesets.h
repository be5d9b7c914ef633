// Building the loaded rule sets from a program directory: the temporary rules first (created
// with defaults when missing), then every set that ruleset.rlf names, in the file's order.
// The workstation's start-up and reload commands and the command-line tool all use this.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "rules/AIds.h"

namespace tarn {

// Called before each set is loaded: position, maximum and the text for the progress window.
using TLoadProgressFn = std::function<void(int position, int maximum, const std::string& text)>;

struct TLoadRulesetsOptions {
  TLoadProgressFn Progress;
  // Pause after each set so that a progress window can be seen; the workstation passes 50 ms.
  std::chrono::milliseconds Pause{0};
};

// A set whose load returned a failure code: it keeps its position (empty, or with what was read
// before the damage), and the operator is told which file and why.
struct TRulesetLoadWarning {
  int Position = 0;    // in the collection; 0 is the temporary set
  std::string File;    // the path that was loaded
  int Code = 0;        // the load's result code
  std::string Reason;  // why, as a sentence
  std::string Text;    // "Ruleset FILE not loaded: REASON"
};

struct TLoadedRulesets {
  TIdsRulesets Rulesets;  // entry 0: the temporary rules, then the lines of ruleset.rlf
  std::string Summary;    // "12 Rules from 3 Sets"; the system log adds " loaded"
  std::vector<TRulesetLoadWarning> Warnings;  // in collection order
};

// Result codes of the single loads do not stop the load: a missing or damaged set stays in the
// list with whatever its load filled in and counts as a set, and an empty line names the rules
// folder itself, which loads nothing; each such set adds a warning. A missing ruleset.rlf loads
// only the temporary rules. A device or FIFO is never read: as a set it is a warning with
// rfNotFound, as ruleset.rlf it counts as missing. Errors of the operating system (an unreadable
// list or set, a temporary set that cannot be created) throw EInOutError and end the load there.
TLoadedRulesets LoadRulesets(const std::string& programDir,
                             const TLoadRulesetsOptions& options = {});

// The same, filling `out` as it goes, so that when an error ends the load the caller still has
// the sets before the failing one (the failing set keeps its position, without rules) and a
// summary of them. `out` is cleared first.
void LoadRulesetsInto(TLoadedRulesets& out, const std::string& programDir,
                      const TLoadRulesetsOptions& options = {});

// Why a load result code means the set was not (fully) loaded; empty for success.
std::string RulesetLoadFailureText(int code);

// "R Rules from N Sets", counting every rule of every set, the temporary set included.
std::string RulesetsSummary(const TIdsRulesets& sets);

}  // namespace tarn
