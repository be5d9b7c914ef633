// "Settings": the INTERNAL network prefix and the detection mode. Modal, created for one use;
// the caller reads Confirmed, InternalNetwork and DetectionMode after the dialog closes. "Ok"
// refuses, and stays open on, a value that no address can begin with.
#pragma once

#include <QDialog>
#include <string>

#include "analysis/DetectionMode.h"

class QComboBox;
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

  TDetectionMode DetectionMode() const { return mode_; }
  void SetDetectionMode(TDetectionMode mode);

  QLineEdit* InternalEdit() const { return txtInternal_; }
  QComboBox* ModeBox() const { return cboMode_; }
  QPushButton* OkButton() const { return cmdOk_; }
  QPushButton* CancelButton() const { return cmdCancel_; }

 private:
  QLineEdit* txtInternal_;
  QComboBox* cboMode_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
  std::string internalNetwork_;
  TDetectionMode mode_ = TDetectionMode::Classic;
};

}  // namespace tarn
