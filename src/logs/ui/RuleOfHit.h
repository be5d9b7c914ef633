// From an IDS log row to the rule that fired: the positions of the row name a loaded set and a
// rule in it.
#pragma once

#include <memory>

#include "rules/AIds.h"

class QWidget;

namespace tarn {

class TProtocolNames;
class TfrmRulesSet;

// Set 0 is the temporary rules: their window selects the rule and stays where it is. Any other
// set opens a modal editor on the file that set was loaded from, with the rule selected and
// scrolled into view. A set position that is no longer loaded, or a rule position beyond what the
// set's window or file holds now, throws EListError and opens nothing.
void OpenRuleOfHit(QWidget* owner, const TIdsRulesets& loaded, TfrmRulesSet* temporaryRules,
                   int set, int rule, std::shared_ptr<const TProtocolNames> names = {});

}  // namespace tarn
