// The traffic monitor's rows: the newest frames, oldest first, never more than the row limit.
#pragma once

#include <QAbstractTableModel>
#include <deque>
#include <vector>

#include "analysis/MonitorRow.h"

namespace tarn {

class TMonitorModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMonitorModel(int maxRows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Appends rows in order and drops the oldest beyond the limit. Because the list never holds
  // more than the limit, this equals trimming one row after each appended frame.
  void AppendRows(std::vector<TMonitorRow>& rows);
  const TMonitorRow& Row(int i) const { return rows_[static_cast<size_t>(i)]; }
  int MaxRows() const { return maxRows_; }

 private:
  int maxRows_;
  std::deque<TMonitorRow> rows_;
};

}  // namespace tarn
