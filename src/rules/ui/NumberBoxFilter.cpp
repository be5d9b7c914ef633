#include "rules/ui/NumberBoxFilter.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace tarn {
namespace {

class TNumberBoxFilter : public QObject {
 public:
  TNumberBoxFilter(QLineEdit* box, QString idleText)
      : QObject(box), box_(box), idleText_(std::move(idleText)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != box_) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        return !NumberBoxKeyPasses(*static_cast<QKeyEvent*>(event));
      case QEvent::FocusIn:
        if (MovedWithinWindow(*static_cast<QFocusEvent*>(event)) && box_->text() == idleText_)
          box_->clear();
        return false;
      case QEvent::FocusOut:
        if (MovedWithinWindow(*static_cast<QFocusEvent*>(event)) && box_->text().isEmpty())
          box_->setText(idleText_);
        return false;
      default:
        return false;
    }
  }

 private:
  // Only a move between the boxes of the dialog counts as entering or leaving a box: not the
  // window losing or gaining activation, and not the box's own context menu, which must paste
  // into the box as the operator left it.
  static bool MovedWithinWindow(const QFocusEvent& event) {
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
  }

  QLineEdit* box_;
  QString idleText_;
};

bool IsDialogKey(int key) {
  return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
         key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

bool NumberBoxKeyPasses(const QKeyEvent& event) {
  const int key = event.key();
  if (IsDialogKey(key)) return true;
  // Keys that type nothing (arrows, Home, End, Delete, Insert) keep their editing meaning, with
  // or without Ctrl; with Ctrl a character key types a control character, which is dropped.
  const bool typesNothing = key >= Qt::Key_Escape && key != Qt::Key_unknown;
  if (typesNothing) return true;
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  if (text.isEmpty()) return true;
  if (text.size() != 1) return false;
  const QChar c = text.front();
  return c == QLatin1Char('!') || (c >= QLatin1Char('0') && c <= QLatin1Char(':'));
}

void FilterNumberBox(QLineEdit* box, const QString& idleText) {
  box->installEventFilter(new TNumberBoxFilter(box, idleText));
}

}  // namespace tarn
