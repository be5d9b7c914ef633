// `tarn export`: a rule set file written as Snort rules, which `tarn import` and the rule set
// manager's import read back to the same rules.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "logs/LineFormat.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "rules/SnortExport.h"

namespace tarn::cli {

const char* const kExportUsage =
    "usage: tarn export FILE.isf [-o FILE.rules]\n"
    "\n"
    "Writes the rule set as Snort rules, to FILE.rules (replaced when it exists) or to standard\n"
    "output. Importing the result gives the same rules field for field, as a rule set file keeps\n"
    "them; every rule that tarn import makes comes back. A rule whose fields Snort syntax cannot\n"
    "hold (a port mode without a notation, a text holding \";\" or a line break, a reference\n"
    "address no reference kind reads back to) becomes a comment line with the reason.\n"
    "The alert mode is not carried. Standard error says how many rules went which way.\n"
    "Exit status: 0 written, 1 the rule set did not load or the file could not be written,\n"
    "2 wrong arguments.\n";

namespace {

// The result is false whenever either path cannot be resolved, e.g. a target that does not exist
// yet, so such a target is never taken for the rule set.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  const TCliArgs a(args, {"-o"}, {});
  if (a.Has("--help")) {
    std::fputs(kExportUsage, stdout);
    return kExitOk;
  }
  if (a.Positionals().size() != 1) throw EUsageError("name one rule set file");
  const std::string source = a.Positionals()[0];
  const std::optional<std::string> target = a.Value("-o");
  // An empty -o, or one naming the rule set file itself under any path, is refused before anything
  // is loaded or written.
  if (target && (target->empty() || SameFile(source, *target)))
    throw EUsageError("-o must name a file other than the rule set");

  TIdsRuleset set;
  const int code = LoadRuleset(set, source);
  // A rule set that does not load ends the command with status 1, and nothing is written.
  if (code != rfOk) {
    ReportError("export", source + ": " + RulesetLoadFailureText(code));
    return kExitFailure;
  }
  TSnortExport result;
  if (target) {
    // With -o, ExportSnortRules writes the file. Without it, the text goes to standard output.
    // Either way the result carries the counts for the summary.
    result = ExportSnortRules(set, *target);
  } else {
    result = ExportSnortRulesText(set);
    std::fwrite(result.Text.data(), 1, result.Text.size(), stdout);
    if (std::fflush(stdout) != 0) {
      ReportError("export", "standard output could not be written");
      return kExitFailure;
    }
  }
  // The summary goes to standard error, so standard output holds only the exported rules. Both the
  // path and the summary pass through TerminalText.
  std::fprintf(stderr, "tarn export: %s: %s\n", TerminalText(source).c_str(),
               TerminalText(SnortExportSummary(result)).c_str());
  return kExitOk;
}

}  // namespace tarn::cli
