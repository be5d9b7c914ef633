// The boxes of the rule set file result codes, for every window that reads or writes .isf files.
#pragma once

class QWidget;

namespace tarn {

// Codes 1 to 4 show their message in an error box with one OK button; every other code (success,
// a missing file) shows nothing.
void ShowRulesetFileError(QWidget* parent, int code);

}  // namespace tarn
