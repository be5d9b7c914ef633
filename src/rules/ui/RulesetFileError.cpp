#include "rules/ui/RulesetFileError.h"

#include "rules/RulesetFile.h"
#include "widgets/PlainMessages.h"

namespace tarn {

void ShowRulesetFileError(QWidget* parent, int code) {
  const QString text = QString::fromLatin1(RulesetFileErrorText(code));
  if (text.isEmpty()) return;
  ShowPlainMessage(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

}  // namespace tarn
