// "Settings": the one setting of the workstation, the INTERNAL network prefix. Modal, created
// for one use; the caller reads Confirmed after the dialog closes.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tarn {

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSettings(QWidget* parent = nullptr);

  bool Confirmed = false;

  QLineEdit* InternalEdit() const { return txtInternal_; }
  QPushButton* OkButton() const { return cmdOk_; }
  QPushButton* CancelButton() const { return cmdCancel_; }

 private:
  QLineEdit* txtInternal_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
};

}  // namespace tarn
