// "Please wait...": the shared progress window of long rule set operations. Created once,
// hidden, shown and hidden any number of times; never modal.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace tarn {

class TfrmProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  // Maximum first, then position, so any position up to the new maximum shows unchanged; a
  // position outside 0..maximum is clamped, and a maximum of 0 shows an empty bar (the toolkit
  // would otherwise switch to its busy animation). Shows the window and repaints it at once.
  void SetProgress(int position, int maximum, const QString& text);

  QLabel* Label() const { return lb_; }
  QProgressBar* Bar() const { return pBar_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* lb_;
  QProgressBar* pBar_;
};

}  // namespace tarn
