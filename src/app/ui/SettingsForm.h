// "Settings": the one setting of the workstation, the INTERNAL network prefix. Modal, created
// for one use; the caller reads Confirmed and InternalNetwork after the dialog closes. "Ok"
// refuses, and stays open on, a value that no address can begin with.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace tarn {

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSettings(QWidget* parent = nullptr);

  bool Confirmed = false;
  // What "Ok" took: the prefix to match with, a network in CIDR form already turned into it.
  const std::string& InternalNetwork() const { return internalNetwork_; }

  QLineEdit* InternalEdit() const { return txtInternal_; }
  QPushButton* OkButton() const { return cmdOk_; }
  QPushButton* CancelButton() const { return cmdCancel_; }

 private:
  QLineEdit* txtInternal_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
  std::string internalNetwork_;
};

}  // namespace tarn
