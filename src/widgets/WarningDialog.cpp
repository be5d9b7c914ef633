/*
 * Builds a fixed-size warning dialog from absolute geometry and records in Proceeded which button
 * closed it. At each show it is centred on its screen with Cancel focused. ConfirmWarning runs it
 * modally and returns that flag.
 */
#include "widgets/WarningDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tarn {

TfrmWarning::TfrmWarning(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmWarning"));
  setWindowTitle(QStringLiteral("Warning"));
  setFixedSize(343, 174);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgWarning"));
  icon->setGeometry(16, 16, 32, 32);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

  lbMessage_ = new QLabel(this);
  lbMessage_->setObjectName(QStringLiteral("lbMessage"));
  lbMessage_->setGeometry(64, 24, 257, 89);
  lbMessage_->setTextFormat(Qt::PlainText);
  lbMessage_->setWordWrap(true);
  lbMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Created first so that it comes first in the tab order and holds the focus at open: Enter
  // pressed at once cancels.
  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Button1"));
  cancel_->setGeometry(256, 136, 73, 25);
  proceed_ = new QPushButton(QStringLiteral("Proceed"), this);
  proceed_->setObjectName(QStringLiteral("Button2"));
  proceed_->setGeometry(120, 136, 121, 25);
  proceed_->setDefault(true);
  setTabOrder(cancel_, proceed_);

  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Set before reject so that the flag is final when exec returns. Escape and the close box also
    // reject without touching it, so a fresh dialog reports false.
    Proceeded = false;
    reject();
  });
  connect(proceed_, &QPushButton::clicked, this, [this] {
    Proceeded = true;
    accept();
  });
}

void TfrmWarning::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Without a screen of its own the primary screen is used; with no screen at all the dialog keeps
  // its position.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Focus is set again at every show, whichever widget held it when the dialog was last hidden.
  cancel_->setFocus(Qt::OtherFocusReason);
}

bool ConfirmWarning(const QString& message) {
  TfrmWarning dialog;
  dialog.lbMessage()->setText(message);
  dialog.exec();
  return dialog.Proceeded;
}

}  // namespace tarn
