// `tarn check`: the rules of rule set files or Snort rule files that can never match, each with
// its reason, and a summary per reason. Such rules load, cost time and stay silent forever.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "analysis/RuleViability.h"
#include "base/FileErrors.h"
#include "base/InternalNetwork.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/ModeOption.h"
#include "cli/OutputFormat.h"
#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"
#include "rules/TextFile.h"

namespace tarn::cli {

const char* const kCheckUsage =
    "usage: tarn check [--internal PREFIX] [--mode classic|snort] FILE.isf|FILE.rules...\n"
    "\n"
    "Lists the rules that can never match, one line each: file, rule position (0-based, as the\n"
    "IDS log counts), the source line for Snort rule files, SID, message and reason; then rules\n"
    "that match only rare frames (\"ip\" rules see only IP-in-IP, protocol 4). Snort rule files\n"
    "are imported as `tarn import` does, without writing anything. The last line sums up per\n"
    "reason. Rules wanting an internal or external address are judged with PREFIX (default:\n"
    "INTERNAL of tarn.ini beside this executable), which may be a network in CIDR form on an\n"
    "octet boundary (10.0.0.0/8, 192.168.1.0/24, 192.168.1.7/32). The rules are judged as the\n"
    "detection mode reads frames (default: [detection] Mode of that tarn.ini, else classic):\n"
    "in snort mode ports apply to UDP too, content is the payload, and \"ip\" rules see every\n"
    "IP frame.\n"
    "Exit status: 0 every rule can match, 1 some cannot, 2 wrong arguments or a file that\n"
    "cannot be read or imported.\n";

namespace {

// One rule file as loaded. Lines stays empty for a rule set file, so PrintRule then leaves out the
// source line.
struct TCheckedFile {
  TIdsRuleset Set;
  std::vector<int> Lines;  // source line of each rule, for Snort rule files
};

// Nullopt, after saying why, when the file cannot be read or its import stops.
std::optional<TCheckedFile> ReadRules(const std::string& path) {
  TCheckedFile file;
  // Any extension other than ".rules", including none, is read as a rule set file. Any code other
  // than rfOk ends the read with that code's text.
  if (std::filesystem::path(path).extension() != ".rules") {
    const int code = LoadRuleset(file.Set, path);
    if (code == rfOk) return file;
    ReportError("check", path + ": " + RulesetFileErrorText(code));
    return std::nullopt;
  }
  try {
    const std::string text = ReadWholeFile(path);
    // The import's notices are dropped by the empty callback; only a thrown ESnortImportError
    // stops it. The line numbers come from the same text, so entry i should belong to rule i.
    ImportSnortRulesText(file.Set, text, [](const std::string&) {});
    file.Lines = SnortRuleLineNumbers(text);
  } catch (const ESnortImportError& e) {
    ReportError("check", path + ":" + std::to_string(e.LineNumber()) + ": " + e.Reason() +
                             ": the import stops here, so no rule of this file loads");
    return std::nullopt;
  } catch (const EInOutError& e) {
    ReportError("check", e.what());
    return std::nullopt;
  }
  return file;
}

void PrintRule(const std::string& path, const TCheckedFile& file, int i, TViability v,
               TDetectionMode mode) {
  const TIdsRule& r = file.Set.Rules[i];
  std::string where = path + ":" + std::to_string(i);
  if (static_cast<size_t>(i) < file.Lines.size())
    where += " (line " + std::to_string(file.Lines[static_cast<size_t>(i)]) + ")";
  std::printf("%s: sid %d: %s: %s\n", EscapeField(where).c_str(), r.Sid, EscapeField(r.Msg).c_str(),
              ViabilityReason(v, mode));
}

}  // namespace

int RunCheck(const std::vector<std::string>& args) {
  const TCliArgs a(args, {"--internal", "--mode"}, {});
  if (a.Has("--help")) {
    std::fputs(kCheckUsage, stdout);
    return kExitOk;
  }
  if (a.Positionals().empty()) throw EUsageError("name at least one rule file");
  const std::string ini = SettingsFilePath(ProgramDirectory());
  // --internal replaces the INTERNAL setting of tarn.ini beside the executable, and either is
  // normalized. A prefix that is not accepted only prints a warning; the check still goes on with
  // internal.Prefix.
  const TInternalNetwork internal =
      NormalizeInternalNetwork(a.Value("--internal").value_or(LoadInternalNetwork(ini)));
  if (!internal.Accepted())
    std::fprintf(stderr, "tarn check: warning: %s\n", EscapeField(internal.Problem).c_str());
  const TDetectionMode mode =
      ChosenDetectionMode(GivenDetectionMode(a.Value("--mode")), ini, "check");

  std::vector<std::pair<std::string, TCheckedFile>> files;
  for (const std::string& path : a.Positionals()) {
    std::optional<TCheckedFile> file = ReadRules(path);
    // A file that cannot be read or imported ends the command with status 2 before any rule is
    // checked, so nothing is listed for the files before it either.
    if (!file) return kExitUsage;
    files.emplace_back(path, std::move(*file));
  }
  TViabilityCounts counts;
  // Dead rules first, then the rare ones, each in file and rule order.
  for (const bool dead : {true, false})
    for (const auto& [path, file] : files)
      for (int i = 0; i < file.Set.Rules.Count(); ++i) {
        const TViability v = CheckRule(file.Set.Rules[i], internal.Prefix, mode);
        if (dead) counts.Add(v);
        if (dead ? IsDead(v) : IsNarrow(v)) PrintRule(path, file, i, v, mode);
      }
  std::printf("%s\n", ViabilitySummary(counts, mode).c_str());
  std::fflush(stdout);
  // The flush pushes out everything printed so far, so ferror catches a write failure of any line
  // above. That failure also gives status 2.
  if (std::ferror(stdout)) {
    ReportError("check", "the output could not be written");
    return kExitUsage;
  }
  // Only dead rules give status 1; rules that match only rare frames are listed but leave the
  // status at 0.
  return counts.Dead() > 0 ? kExitFailure : kExitOk;
}

}  // namespace tarn::cli
