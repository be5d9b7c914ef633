// Message boxes whose texts are shown as written, never as markup: the texts name files and carry
// error messages and rule fields, which anyone may have chosen.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tarn {

// A modal message box with an OK button.
void ShowPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text);
// A refusal or notice to the operator: a message box titled "Warning" with the warning icon
// and an OK button.
void ShowWarning(QWidget* parent, const QString& text);

}  // namespace tarn
