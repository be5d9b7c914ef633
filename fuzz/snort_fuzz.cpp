// Fuzz target: any text as a Snort rule file.
// The import either completes or stops with its own error at a line; nothing else may escape.
// Every line that is not empty or a comment leaves exactly one rule, up to the line that stopped
// the import, every rule holds only values the rule model and the matcher know, and the export
// writes every rule, as a rule set file keeps it, as a line that imports back to that rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/RulesetRecords.h"
#include "rules/SnortExport.h"
#include "rules/SnortImport.h"
#include "rules/TextFile.h"
#include "support/FuzzCheck.h"

namespace {

bool IsRuleLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ') ++i;
  return i < line.size() && line[i] != '#';
}

bool KnownPortMode(uint8_t m) {
  return m <= 4 || (m >= 10 && m <= 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn::TIdsRuleset set;
  set.Rules.Add().Msg = "replaced by the import";
  size_t warnings = 0;
  int stoppedAt = 0;  // 1-based line of the error, 0 when the import completed
  try {
    tarn::ImportSnortRulesText(set, text, [&](const std::string&) { ++warnings; });
  } catch (const tarn::ESnortImportError& e) {
    stoppedAt = e.LineNumber();
    FUZZ_CHECK(stoppedAt >= 1);
    FUZZ_CHECK(!e.Reason().empty());
  }

  const auto lines = tarn::SplitTextLines(text);
  FUZZ_CHECK(stoppedAt <= static_cast<int>(lines.size()));
  int expected = 0;
  const int last = stoppedAt ? stoppedAt : static_cast<int>(lines.size());
  for (int i = 0; i < last; ++i) expected += IsRuleLine(lines[i]) ? 1 : 0;
  if (stoppedAt) FUZZ_CHECK(IsRuleLine(lines[stoppedAt - 1]));
  FUZZ_CHECK(set.Rules.Count() == expected);

  for (const tarn::TIdsRule& r : set.Rules) {
    FUZZ_CHECK(r.Source <= 2 && r.Dest <= 2);
    FUZZ_CHECK(KnownPortMode(r.SourcePortmode) && KnownPortMode(r.DestPortmode));
    FUZZ_CHECK(r.Nocase <= 1 && r.Sameip <= 1);

    const tarn::TIdsRule stored = tarn::StoredRule(r);
    std::string reason;
    const std::string line = tarn::SnortRuleLine(stored, reason);
    FUZZ_CHECK(!line.empty());
    tarn::TIdsRuleset back;
    tarn::ImportSnortRulesText(back, line);
    FUZZ_CHECK(back.Rules.Count() == 1 && tarn::StoredRule(back.Rules[0]) == stored);
  }
  return 0;
}
