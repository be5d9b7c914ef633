// "About...": product name, version, rights notice, and the way to the vendor's web page.
#pragma once

#include <QDialog>

namespace tarn {

// The vendor's web page, opened by "Go to Webpage" here and in the Help menu.
QString VendorWebPage();

// Opens the vendor's web page with the desktop's browser; the result is not examined.
void OpenVendorWebPage();

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
};

}  // namespace tarn
