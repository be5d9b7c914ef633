// Writing a rule set as Snort rules, in the subset of the syntax that the import reads, so that
// importing the file again gives the same rules field for field, as a rule set file keeps them:
// every rule the import can make comes back. A rule whose fields that syntax cannot carry (a port
// mode the notation lacks, a text holding ";" or a line break, a class type or reference shorter
// than the file's cut that ends in a blank, an address no reference kind reads back to) is
// written as a comment line with the reason instead.
#pragma once

#include <string>

#include "rules/AIds.h"

namespace tarn {

struct TSnortExport {
  std::string Text;        // the whole file, lines ended by LF
  int Written = 0;         // rules written as rules
  int Commented = 0;       // rules written as a comment line with the reason
  int AlertModesLost = 0;  // written rules whose alert mode (not a Snort notion) reads back as 0
};

// One rule as a Snort rule line (without its line end), or an empty text and the reason why it
// cannot be one. The alert mode is not part of the line.
std::string SnortRuleLine(const TIdsRule& rule, std::string& reason);

// The whole set: comment lines naming the set, then one line per rule in the set's order.
TSnortExport ExportSnortRulesText(const TIdsRuleset& set);

// The same, written to path, replacing a file there only once everything was written. Throws
// EInOutError when it cannot be written.
TSnortExport ExportSnortRules(const TIdsRuleset& set, const std::string& path);

// "12 rules written; 2 written as comments, as Snort syntax cannot hold them; 1 without its
// alert mode" with only the parts that apply.
std::string SnortExportSummary(const TSnortExport& result);

}  // namespace tarn
