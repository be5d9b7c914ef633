/*
 * Builds the start-up window: the constructor loads the SPLASH picture from the resources, fixes
 * the window to its size and centres it, and paintEvent draws the picture, or a plain fill when it
 * did not load.
 */
#include "app/ui/SplashForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/ui/Resources.h"

namespace tarn {

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  InitUiResources();
  setObjectName(QStringLiteral("frmSplash"));
  picture_.load(QStringLiteral(":/SPLASH"));
  // A picture that failed to load leaves a 400 x 300 window.
  setFixedSize(picture_.isNull() ? QSize(400, 300) : picture_.size());
  Centre();
}

void TfrmSplash::Centre() {
  // Before it is shown the window may have no screen yet, so the primary screen stands in; with no
  // screen at all the window stays where it is.
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect g = s->geometry();
  // Integer division truncating towards zero, also for negative differences.
  move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
}

void TfrmSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.isNull())
    p.fillRect(rect(), QColor(0x14, 0x2c, 0x4c));
  else
    p.drawPixmap(0, 0, picture_);
}

}  // namespace tarn
