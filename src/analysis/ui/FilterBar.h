// The display filter controls of the "Filter" tool bar: the mode box cmdFilter, the text field
// dxFilterText and the protocol box dxProtocolSelect, which replaces the text field while the
// protocol mode is chosen. The values go to the capture worker through FilterChanged.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include "analysis/DisplayFilter.h"
#include "widgets/IconComboBox.h"

namespace tarn {

class TProtocolNames;

class TFilterBar : public QWidget {
  Q_OBJECT
 public:
  // names: fills the protocol box, entry n naming protocol n.
  explicit TFilterBar(const TProtocolNames& names, QWidget* parent = nullptr);

  TIconComboBox* cmdFilter() const { return cmdFilter_; }
  QLineEdit* dxFilterText() const { return dxFilterText_; }
  QComboBox* dxProtocolSelect() const { return dxProtocolSelect_; }

  TDisplayFilter Filter() const;

 signals:
  void FilterChanged(const tarn::TDisplayFilter& filter);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Designed widths: the least each control gets, however small the font.
  static constexpr int kFilterBoxWidth = 180;
  static constexpr int kFilterTextWidth = 200;
  static constexpr int kProtocolBoxWidth = 200;

  // Widths that show the longest entry, an address and the longest protocol name in full.
  void FitWidths();
  void cmdFilterChange();

  TIconComboBox* cmdFilter_;
  QLineEdit* dxFilterText_;
  QComboBox* dxProtocolSelect_;
  std::string filterText_;  // the bytes of dxFilterText_'s text
};

}  // namespace tarn
