#include "logs/ui/RuleOfHit.h"

#include "rules/RulesetFile.h"
#include "rules/ui/RulesSetForm.h"

namespace tarn {

void OpenRuleOfHit(QWidget* owner, const TIdsRulesets& loaded, TfrmRulesSet* temporaryRules,
                   int set, int rule, std::shared_ptr<const TProtocolNames> names) {
  const auto ruleMustExist = [rule](int count) {
    if (rule < 0 || rule >= count) throw EListError(rule);
  };
  if (set == 0) {
    if (!temporaryRules) return;
    ruleMustExist(temporaryRules->Ruleset().Rules.Count());
    temporaryRules->SelectRule(rule);
    return;
  }
  // Copied: the modal loop may run a reload that replaces the loaded sets.
  const std::string path = loaded.At(set).Rulesetfilename;
  // The rule may have gone from the file since the hit; a file that does not load shows its
  // error in the editor.
  TIdsRuleset now;
  if (LoadRuleset(now, path) == rfOk) ruleMustExist(now.Rules.Count());
  ShowRulesetModal(owner, path, rule, std::move(names));
}

}  // namespace tarn
