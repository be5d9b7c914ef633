#include "widgets/PlainMessages.h"

namespace tarn {

void ShowPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text) {
  // The static helpers of QMessageBox guess whether the text is markup.
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowPlainMessage(parent, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

}  // namespace tarn
