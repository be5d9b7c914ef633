#include "app/ui/ProgressForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace tarn {

TfrmProgress::TfrmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      lb_(new QLabel(QStringLiteral("Rules"), this)),
      pBar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Please wait..."));
  setModal(false);
  setFixedSize(235, 91);
  lb_->setObjectName(QStringLiteral("lb"));
  lb_->setTextFormat(Qt::PlainText);  // shows the lines of ruleset.rlf
  pBar_->setObjectName(QStringLiteral("pBar"));
  pBar_->setRange(0, 100);
  pBar_->setValue(0);
  pBar_->setTextVisible(false);
  pBar_->setFixedSize(201, 17);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(lb_);
  layout->addWidget(pBar_);
  layout->addStretch();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  }
}

void TfrmProgress::SetProgress(int position, int maximum, const QString& text) {
  if (maximum > 0) {
    pBar_->setRange(0, maximum);
    pBar_->setValue(std::clamp(position, 0, maximum));
  } else {
    pBar_->setRange(0, 1);
    pBar_->setValue(0);
  }
  lb_->setText(text);
  show();
  repaint();
  // A window shown for the first time is drawn only once the windowing system has mapped it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// No close box: the window goes away when the operation that showed it ends.
void TfrmProgress::closeEvent(QCloseEvent* event) {
  event->ignore();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace tarn
