// The display filter controls of the "Filter" tool bar: the mode box cmdFilter, the text field
// dxFilterText and the protocol box dxProtocolSelect, which replaces the text field while the
// protocol mode is chosen. The values go to the capture worker through FilterChanged.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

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

 private:
  void cmdFilterChange();

  TIconComboBox* cmdFilter_;
  QLineEdit* dxFilterText_;
  QComboBox* dxProtocolSelect_;
};

}  // namespace tarn
