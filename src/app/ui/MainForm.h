// The workstation's main window: the MDI frame that owns capture, rule sets and child windows.
#pragma once

#include <QMainWindow>

namespace tarn {

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
};

}  // namespace tarn
