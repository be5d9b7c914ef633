// The boxes of the rule set file result codes, for every window that reads or writes .isf files.
#pragma once

#include <string>

class QWidget;

namespace tarn {

// Codes 1 to 4 show their message after the file's path in an error box with one OK button;
// every other code (success, a missing file) shows nothing.
void ShowRulesetFileError(QWidget* parent, int code, const std::string& path);
// The box of a file that is not there.
void ShowRulesetNotFound(QWidget* parent, const std::string& path);

}  // namespace tarn
