// Turning a file of Snort rules into the rules of one rule set. Only what the rule model can hold
// is taken: "alert" rules with "->", the protocol words, $HOME_NET/$EXTERNAL_NET, single ports,
// ranges and their negation, $HTTP_PORTS/$SHELLCODE_PORTS and a dozen options; other lines leave
// an empty rule behind and other options are passed over.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/AIds.h"

namespace tarn {

// A line that stops the whole import: no "(", too few head words, a port word or a number
// option that is not an integer. The set keeps the rules made before it, the current one partly
// filled, and the caller saves nothing.
class ESnortImportError : public std::runtime_error {
 public:
  ESnortImportError(int lineNumber, const std::string& lineText, const std::string& reason);
  int LineNumber() const { return lineNumber_; }  // 1-based
  const std::string& LineText() const { return lineText_; }
  const std::string& Reason() const { return reason_; }  // the list index or integer error

 private:
  int lineNumber_;
  std::string lineText_;
  std::string reason_;
};

// A problem that does not stop the import: an empty content, an option number of -1. The window
// shows each in a message box, the command-line tool prints it.
using TImportWarningFn = std::function<void(const std::string& message)>;
// Told now and then how far a long import is: lines done of all lines of the file.
using TImportProgressFn = std::function<void(int linesDone, int lineCount)>;

// Replaces set.Rules with the rules of the file; nothing else of the set changes. Throws
// EInOutError when the file cannot be read (the rules are then untouched) and ESnortImportError.
void ImportSnortRules(TIdsRuleset& set, const std::string& path, const TImportWarningFn& warn = {},
                      const TImportProgressFn& progress = {});
// The same over text already in memory.
void ImportSnortRulesText(TIdsRuleset& set, const std::string& text,
                          const TImportWarningFn& warn = {},
                          const TImportProgressFn& progress = {});

// The 1-based numbers of the lines that make rules, in rule order: rule i of an import of text
// comes from line [i].
std::vector<int> SnortRuleLineNumbers(const std::string& text);

// The web address for a reference option value "kind,identifier"; empty without a comma.
std::string SnortReferenceAddress(const std::string& value);

}  // namespace tarn
