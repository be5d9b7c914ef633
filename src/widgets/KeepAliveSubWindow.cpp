/*
 * Hosts a content widget in an MDI child frame whose close request only minimises it; ShowInFront
 * later restores, activates and raises it.
 */
#include "widgets/KeepAliveSubWindow.h"

#include <QCloseEvent>
#include <QMdiArea>

namespace tarn {

TKeepAliveSubWindow::TKeepAliveSubWindow(QWidget* content, QWidget* parent)
    : QMdiSubWindow(parent) {
  setWidget(content);
  setWindowTitle(content->windowTitle());
  setWindowIcon(content->windowIcon());
  setObjectName(content->objectName() + QStringLiteral("Frame"));
}

void TKeepAliveSubWindow::ShowInFront() {
  if (isMinimized())
    showNormal();
  else
    show();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
  raise();
}

void TKeepAliveSubWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the close leaves the frame and its content in place; a frame that is already
  // minimised stays as it is.
  event->ignore();
  if (!isMinimized()) showMinimized();
}

TKeepAliveSubWindow* AddKeepAliveChild(QMdiArea* area, QWidget* content) {
  auto* sub = new TKeepAliveSubWindow(content);
  area->addSubWindow(sub);
  sub->show();
  return sub;
}

}  // namespace tarn
