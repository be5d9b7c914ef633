// `tarn show`: a rule set file as the rule set editor shows it: name, description, read-only
// mark, and one line per rule with the columns of the editor's rule list.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "analysis/ProtocolNames.h"
#include "base/ProgramDir.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/OutputFormat.h"
#include "rules/RulesetFile.h"

namespace tarn::cli {

const char* const kShowUsage =
    "usage: tarn show [--home DIR] [--format text|tsv|jsonl] FILE.isf\n"
    "\n"
    "Shows the rule set's name, description and read-only mark, then its rules with the columns\n"
    "of the rule set editor: (SID), Protocol, Source, Port, Dest, Port, Message, Content, TTL,\n"
    "SEQ, ACK, Classtype. Protocol names come from DIR/prtdef32.dll (default: the program\n"
    "directory, see tarn(1)). Exit status: 0 shown, 1 the file is missing or damaged, 2 wrong\n"
    "arguments.\n";

namespace {

// Codes 1 and 2 name the external and internal segments; every other value, 0 included, prints as
// ANY.
const char* SegmentText(uint8_t segment) {
  switch (segment) {
    case 1:
      return "EXTERNAL";
    case 2:
      return "INTERNAL";
    default:
      return "ANY";
  }
}

// Same order as kRuleCaptions and RuleValues: the three are joined by index, so a column added to
// one must go at the same place in the others. Widths start at 0 and are filled in for text only;
// the flag is set on the columns whose values are numbers.
const std::vector<TColumn> kRuleColumns = {
    {"sid", 0, true},   {"protocol", 0, false}, {"source", 0, false},  {"sourcePort", 0, false},
    {"dest", 0, false}, {"destPort", 0, false}, {"message", 0, false}, {"content", 0, false},
    {"ttl", 0, true},   {"seq", 0, true},       {"ack", 0, true},      {"classtype", 0, false}};
const std::vector<std::string> kRuleCaptions = {"(SID)", "Protocol", "Source",  "Port",
                                                "Dest",  "Port",     "Message", "Content",
                                                "TTL",   "SEQ",      "ACK",     "Classtype"};

std::vector<std::string> RuleValues(const TIdsRule& r, const TProtocolNames& names) {
  return {std::to_string(r.Sid),
          names.NameOf(r.Protocol),
          SegmentText(r.Source),
          FormatPortText(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd),
          SegmentText(r.Dest),
          FormatPortText(r.DestPortmode, r.DestPortFrom, r.DestPortEnd),
          r.Msg,
          r.Content,
          std::to_string(r.TTL),
          std::to_string(r.Seq),
          std::to_string(r.Ack),
          r.Classtype};
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int RunShow(const std::vector<std::string>& args) {
  const TCliArgs a(args, {"--home", "--format"}, {});
  if (a.Has("--help")) {
    std::fputs(kShowUsage, stdout);
    return kExitOk;
  }
  // EUsageError leaves through main, which adds the help hint and exits with status 2.
  if (a.Positionals().size() != 1) throw EUsageError("name one rule set file");
  const TFormat format = ParseFormat(a.Value("--format").value_or("text"));
  const std::string& path = a.Positionals()[0];
  // The default is looked up only without --home: installed, it creates the user's folder.
  const auto given = a.Value("--home");
  const std::string home = given ? *given : ProgramDirectory();

  TIdsRuleset set;
  const int code = LoadRuleset(set, path);
  // A missing file gets its own message; every other non-ok code is described by
  // RulesetFileErrorText, and both exit with status 1.
  if (code == rfNotFound) {
    ReportError("show", path + ": no such rule set file");
    return kExitFailure;
  }
  if (code != rfOk) {
    ReportError("show", path + ": " + RulesetFileErrorText(code));
    return kExitFailure;
  }
  // Protocol names are read only after the set loaded, so a bad file never touches the home
  // directory.
  const TProtocolNames names(JoinPath(home, kProtocolNamesFile));
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < set.Rules.Count(); ++i) rows.push_back(RuleValues(set.Rules[i], names));

  if (format == TFormat::Jsonl) {
    // JSONL starts with one object for the set itself, with readOnly as a bare true or false and
    // the rule count, followed by one object per rule.
    PrintLine(FormatRow(
        format,
        {{"name", 0, false}, {"description", 0, false}, {"readOnly", 0, true}, {"rules", 0, true}},
        {set.Rulesetname, set.Rulesetdescription, set.ReadOnly ? "true" : "false",
         std::to_string(set.Rules.Count())}));
    for (const auto& row : rows) PrintLine(FormatRow(format, kRuleColumns, row));
  } else {
    // Text gets TextField for display, TSV gets EscapeField, and the same function serves the
    // header fields.
    const auto field = format == TFormat::Text ? &TextField : &EscapeField;
    PrintLine("Name: " + field(set.Rulesetname));
    PrintLine("Description: " + field(set.Rulesetdescription));
    PrintLine(std::string("Read-only: ") + (set.ReadOnly ? "yes" : "no"));
    PrintLine("Rules: " + std::to_string(set.Rules.Count()));
    std::vector<TColumn> columns = kRuleColumns;
    if (format == TFormat::Text) {
      for (size_t c = 0; c < columns.size(); ++c) {
        // A column is as wide as its caption or its widest displayed value, whichever is larger:
        // with the caption Message (7) and a longest message of 30 columns, the width is 30. TSV
        // keeps width 0.
        size_t width = kRuleCaptions[c].size();
        for (const auto& row : rows) width = std::max(width, TextWidth(TextField(row[c])));
        columns[c].Width = static_cast<int>(width);
      }
    }
    PrintLine(FormatRow(format, columns, kRuleCaptions));
    for (const auto& row : rows) PrintLine(FormatRow(format, columns, row));
  }
  std::fflush(stdout);
  // Write errors on stdout, such as a closed pipe or a full disk, show only after the flush and
  // turn into exit status 1.
  return std::ferror(stdout) ? kExitFailure : kExitOk;
}

}  // namespace tarn::cli
