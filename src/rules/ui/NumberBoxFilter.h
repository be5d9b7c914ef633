// The typing rules of the rule dialog's number and port boxes. A typed character passes only when
// it is Backspace, "!", a digit or ":"; every other one is dropped, control characters included,
// so Ctrl+C, Ctrl+X and Ctrl+V do nothing there (text pasted through the box's context menu is
// not filtered: the dialog reads every box on "Ok" anyway). A box that shows only its idle text
// ("0" or "any") is emptied when the operator enters it and gets the idle text back when it is
// left empty.
#pragma once

#include <QString>

class QKeyEvent;
class QLineEdit;

namespace tarn {

// Installs the key filter and the idle text handling on box.
void FilterNumberBox(QLineEdit* box, const QString& idleText);

// Whether the key filter lets a key press through to the box.
bool NumberBoxKeyPasses(const QKeyEvent& event);

}  // namespace tarn
