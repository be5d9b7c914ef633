// `tarn import`: the rule set manager's import and save, one Snort rule file after another.
// Each file's rule set is written beside it as FILE.isf only when its import went through.
#include <cstdio>
#include <filesystem>

#include "analysis/RuleViability.h"
#include "base/FileErrors.h"
#include "base/InternalNetwork.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "logs/LineFormat.h"
#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"

namespace tarn::cli {

const char* const kImportUsage =
    "usage: tarn import FILE.rules...\n"
    "\n"
    "Imports each file of Snort rules and writes the rule set beside it, with the extension\n"
    "replaced by .isf (an existing file of that name is replaced). Warnings of the import go to\n"
    "standard error and the import goes on. A file whose import stops on an error gets nothing\n"
    "written (an existing .isf stays as it was); the error names the file, the line number and\n"
    "the line. After each import, a line says how many rules can never match, as tarn check\n"
    "does (with INTERNAL of tarn.ini beside this executable).\n"
    "Exit status: 0 all imported, 1 a file failed, 2 wrong arguments.\n";

namespace {

bool ImportOne(const std::string& source) {
  std::filesystem::path target(source);
  target.replace_extension(".isf");
  if (target == std::filesystem::path(source)) {
    ReportError("import", source + ": the rule set would replace its own source file");
    return false;
  }
  TIdsRuleset set;
  set.Rulesetfilename = std::filesystem::path(source).filename().string();
  const std::string shown = EscapeField(source);
  try {
    // Texts from the file are escaped: a hostile line must not drive the terminal.
    ImportSnortRules(set, source, [&shown](const std::string& warning) {
      std::fprintf(stderr, "tarn import: %s: %s\n", shown.c_str(), EscapeField(warning).c_str());
    });
  } catch (const ESnortImportError& e) {
    ReportError("import", shown + ":" + std::to_string(e.LineNumber()) + ": " +
                              EscapeField(e.Reason()) + "\n  " + EscapeField(e.LineText()) +
                              "\nnothing was written for " + shown);
    return false;
  } catch (const EInOutError& e) {
    ReportError("import", e.what());
    return false;
  }
  const int code = SaveRuleset(set, target.string());
  if (code != rfOk) {
    ReportError("import", target.string() + ": " + RulesetFileErrorText(code));
    return false;
  }
  std::fprintf(stderr, "tarn import: %s: %d rules written to %s\n", shown.c_str(),
               set.Rules.Count(), EscapeField(target.string()).c_str());
  // What `tarn check` would say of the new set, with the INTERNAL the tools run with.
  const std::string ini = SettingsFilePath(ProgramDirectory());
  const std::string internal = NormalizeInternalNetwork(LoadInternalNetwork(ini)).Prefix;
  const TDetectionMode mode = LoadDetectionMode(ini);
  TViabilityCounts counts;
  for (const TIdsRule& rule : set.Rules) counts.Add(CheckRule(rule, internal, mode));
  std::fprintf(stderr, "tarn import: %s: %s\n", shown.c_str(),
               ViabilitySummary(counts, mode).c_str());
  if (const std::string note = OtherModeNote(set.Rules, internal, mode); !note.empty())
    std::fprintf(stderr, "tarn import: %s: %s\n", shown.c_str(), note.c_str());
  return true;
}

}  // namespace

int RunImport(const std::vector<std::string>& args) {
  const TCliArgs a(args, {}, {});
  if (a.Has("--help")) {
    std::fputs(kImportUsage, stdout);
    return kExitOk;
  }
  if (a.Positionals().empty()) throw EUsageError("name at least one rule file");
  bool allDone = true;
  for (const std::string& source : a.Positionals()) {
    try {
      allDone &= ImportOne(source);
    } catch (const std::exception& e) {  // the save could not create or replace the file
      ReportError("import", e.what());
      allDone = false;
    }
  }
  return allDone ? kExitOk : kExitFailure;
}

}  // namespace tarn::cli
