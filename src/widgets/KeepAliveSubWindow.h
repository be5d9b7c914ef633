// An MDI child frame whose close box only minimises it: the long-lived windows of the
// workstation (logs, traffic monitor, temporary rules) are shown again by their commands and
// never lose their content.
#pragma once

#include <QMdiSubWindow>

class QMdiArea;

namespace tarn {

class TKeepAliveSubWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit TKeepAliveSubWindow(QWidget* content, QWidget* parent = nullptr);

  // Makes the window visible (restoring it when minimised) and brings it to the front.
  void ShowInFront();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// Wraps content in a TKeepAliveSubWindow, adds it to the area and shows it.
TKeepAliveSubWindow* AddKeepAliveChild(QMdiArea* area, QWidget* content);

}  // namespace tarn
