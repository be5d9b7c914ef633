#include "logs/ui/RuleOfHit.h"

#include "rules/ui/RulesSetForm.h"

namespace tarn {

void OpenRuleOfHit(QWidget* owner, const TIdsRulesets& loaded, TfrmRulesSet* temporaryRules,
                   int set, int rule, std::shared_ptr<const TProtocolNames> names) {
  if (set == 0) {
    if (temporaryRules) temporaryRules->SelectRule(rule);
    return;
  }
  // Copied: the modal loop may run a reload that replaces the loaded sets.
  const std::string path = loaded.At(set).Rulesetfilename;
  ShowRulesetModal(owner, path, rule, std::move(names));
}

}  // namespace tarn
