// The loading of the rule sets over a program directory.
#include "rules/LoadRulesets.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "app/ProgramDir.h"
#include "rules/RulesetFile.h"
#include "rules/RulesetList.h"

namespace tarn {
namespace {

// Anything but a folder counts; a path that cannot be examined counts too, so that the load
// reports the system's reason instead of a save overwriting something.
bool FileExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return !S_ISDIR(st.st_mode);
}

void CreateDefaultTemporaryRules(const std::string& path) {
  TIdsRuleset defaults;
  defaults.ReadOnly = true;
  defaults.Rulesetname = "Temporary Rules";
  defaults.Rulesetdescription = "This files includes temporary rules.";
  SaveRuleset(defaults, path);
}

}  // namespace

std::string RulesetsSummary(const TIdsRulesets& sets) {
  long rules = 0;
  for (const TIdsRuleset& set : sets) rules += set.Rules.Count();
  return std::to_string(rules) + " Rules from " + std::to_string(sets.Count()) + " Sets";
}

TLoadedRulesets LoadRulesets(const std::string& programDir, const TLoadRulesetsOptions& options) {
  auto progress = [&](int position, int maximum, const std::string& text) {
    if (options.Progress) options.Progress(position, maximum, text);
  };
  auto pause = [&] {
    if (options.Pause.count() > 0) std::this_thread::sleep_for(options.Pause);
  };

  TLoadedRulesets out;
  const std::vector<std::string> lines = ReadRulesetList(JoinPath(programDir, "ruleset.rlf"));

  progress(1, 1, "Loading Temporary Rules...");
  TIdsRuleset& temporary = out.Rulesets.Add();
  temporary.Rulesetfilename = JoinPath(programDir, "tmprules.isf");
  if (!FileExists(temporary.Rulesetfilename))
    CreateDefaultTemporaryRules(temporary.Rulesetfilename);
  LoadRuleset(temporary, temporary.Rulesetfilename);
  pause();

  const std::string rulesDir = JoinPath(programDir, "rules") + "/";
  const int maximum = static_cast<int>(lines.size()) - 1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    progress(i, maximum, "Loading Ruleset " + line);
    TIdsRuleset& set = out.Rulesets.Add();
    set.Rulesetfilename = rulesDir + line;
    LoadRuleset(set, set.Rulesetfilename);
    pause();
  }

  out.Summary = RulesetsSummary(out.Rulesets);
  return out;
}

}  // namespace tarn
