// "About...": product name, version, rights notice, and the way to the web page.
#pragma once

#include <QDialog>

namespace tarn {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

 signals:
  // "Go to Webpage" was pressed; the box closes right after. The main window opens the page,
  // the same way as its own "Go to Webpage" command.
  void GoToWebpageRequested();
};

}  // namespace tarn
