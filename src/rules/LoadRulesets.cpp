// The loading of the rule sets over a program directory.
#include "rules/LoadRulesets.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "base/FileErrors.h"
#include "base/ProgramDir.h"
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

std::string RulesetLoadFailureText(int code) {
  if (code == rfOk) return std::string();
  if (code == rfNotFound) return "The file was not found.";
  const std::string text = RulesetFileErrorText(code);
  return text.empty() ? "The file could not be loaded (result code " + std::to_string(code) + ")."
                      : text;
}

TLoadedRulesets LoadRulesets(const std::string& programDir, const TLoadRulesetsOptions& options) {
  TLoadedRulesets out;
  LoadRulesetsInto(out, programDir, options);
  return out;
}

void LoadRulesetsInto(TLoadedRulesets& out, const std::string& programDir,
                      const TLoadRulesetsOptions& options) {
  out = TLoadedRulesets();
  out.Summary = RulesetsSummary(out.Rulesets);
  auto progress = [&](int position, int maximum, const std::string& text) {
    if (options.Progress) options.Progress(position, maximum, text);
  };
  auto pause = [&] {
    if (options.Pause.count() > 0) std::this_thread::sleep_for(options.Pause);
  };

  auto load = [&](TIdsRuleset& set) {
    int code = rfOk;
    std::string reason;
    try {
      code = LoadRuleset(set, set.Rulesetfilename);
      reason = RulesetLoadFailureText(code);
    } catch (const ENotRegularFile&) {
      // A device or FIFO holds no set: like a missing file it is named and the load goes on.
      code = rfNotFound;
      reason = "It is not a regular file.";
    }
    if (code == rfOk) return;
    const int position = out.Rulesets.Count() - 1;
    out.Warnings.push_back({position, set.Rulesetfilename, code, reason,
                            "Ruleset \"" + set.Rulesetfilename + "\" not loaded: " + reason});
  };

  try {
    const std::vector<std::string> lines = ReadRulesetList(JoinPath(programDir, "ruleset.rlf"));

    progress(1, 1, "Loading Temporary Rules...");
    TIdsRuleset& temporary = out.Rulesets.Add();
    temporary.Rulesetfilename = JoinPath(programDir, "tmprules.isf");
    if (!FileExists(temporary.Rulesetfilename))
      CreateDefaultTemporaryRules(temporary.Rulesetfilename);
    load(temporary);
    pause();

    const std::string rulesDir = JoinPath(programDir, "rules") + "/";
    const int maximum = static_cast<int>(lines.size()) - 1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      progress(i, maximum, "Loading Ruleset " + line);
      TIdsRuleset& set = out.Rulesets.Add();
      set.Rulesetfilename = rulesDir + line;
      load(set);
      pause();
    }
  } catch (...) {
    // Every error arises while the newest entry is read or created: it keeps its position
    // without rules, and the summary counts what did load.
    if (out.Rulesets.Count() > 0) out.Rulesets[out.Rulesets.Count() - 1].Rules.Clear();
    out.Summary = RulesetsSummary(out.Rulesets);
    throw;
  }
  out.Summary = RulesetsSummary(out.Rulesets);
}

}  // namespace tarn
