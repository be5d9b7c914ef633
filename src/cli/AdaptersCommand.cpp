// `tarn adapters`: the adapters offered for capture, in list order, with their device names.
#include <algorithm>
#include <cstdio>

#include "capture/Adapters.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/OutputFormat.h"

namespace tarn::cli {

const char* const kAdaptersUsage =
    "usage: tarn adapters [--format text|tsv|jsonl]\n"
    "\n"
    "Lists the adapters that can be captured on: the description shown for each and its device\n"
    "name, the one to give to tarn scan --interface. Exit status: 0 listed, 1 no adapter found,\n"
    "2 wrong arguments.\n";

// Only --format takes a value and no positional argument is allowed, so any extra word is a usage
// error (status 2). The adapter list is read once. An empty list gives status 1, and the list's
// reason is added only when one was given.
int RunAdapters(const std::vector<std::string>& args) {
  const TCliArgs a(args, {"--format"}, {});
  if (a.Has("--help")) {
    std::fputs(kAdaptersUsage, stdout);
    return kExitOk;
  }
  if (!a.Positionals().empty()) throw EUsageError("unexpected argument " + a.Positionals()[0]);
  const TFormat format = ParseFormat(a.Value("--format").value_or("text"));
  std::string reason;
  const std::vector<TAdapter> adapters = ListCaptureAdapters(&reason);
  if (adapters.empty()) {
    ReportError("adapters", "no adapter found" + (reason.empty() ? "" : ": " + reason));
    return kExitFailure;
  }
  // The description column is as wide as the longest escaped description. For example,
  // descriptions of 10 and 24 characters give a width of 24. The name column gets width 0, so it
  // has no fixed width.
  int width = 0;
  for (const TAdapter& adapter : adapters) {
    width = std::max(width, static_cast<int>(EscapeField(adapter.Description).size()));
  }
  const std::vector<TColumn> columns = {{"description", width, false}, {"name", 0, false}};
  for (const TAdapter& adapter : adapters) {
    const std::string line = FormatRow(format, columns, {adapter.Description, adapter.Name});
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

}  // namespace tarn::cli
