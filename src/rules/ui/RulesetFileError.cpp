/*
 * Shows rule set file failures in an error box as the file's path, a colon and the message;
 * ShowRulesetFileError looks the message up by code, and ShowRulesetNotFound uses the load failure
 * text for a missing file.
 */
#include "rules/ui/RulesetFileError.h"

#include <QFile>

#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "widgets/PlainMessages.h"

namespace tarn {

namespace {

void ShowFileError(QWidget* parent, const std::string& path, const QString& text) {
  ShowPlainMessage(parent, QMessageBox::Critical, QStringLiteral("Error"),
                   QFile::decodeName(path.c_str()) + QStringLiteral(": ") + text);
}

}  // namespace

void ShowRulesetFileError(QWidget* parent, int code, const std::string& path) {
  const QString text = QString::fromLatin1(RulesetFileErrorText(code));
  // A code with no message text shows no box at all.
  if (text.isEmpty()) return;
  ShowFileError(parent, path, text);
}

void ShowRulesetNotFound(QWidget* parent, const std::string& path) {
  ShowFileError(parent, path, QString::fromStdString(RulesetLoadFailureText(rfNotFound)));
}

}  // namespace tarn
