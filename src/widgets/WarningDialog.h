// "Warning": a caller's text with "Proceed" and "&Cancel", for a command that changes files and
// should go on only when the operator says so. Everything but "Proceed" counts as cancel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarn {

class TfrmWarning : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmWarning(QWidget* parent = nullptr);

  // Shown as plain text, wrapped, and cut at the bottom of its fixed area.
  QLabel* lbMessage() const { return lbMessage_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* ProceedButton() const { return proceed_; }

  bool Proceeded = false;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* lbMessage_;
  QPushButton* cancel_;
  QPushButton* proceed_;
};

// Shows the text in a fresh TfrmWarning without an owner; true only for "Proceed".
bool ConfirmWarning(const QString& message);

}  // namespace tarn
