// Table model of the traffic monitor.
#include "analysis/ui/MonitorModel.h"

#include "widgets/Cp1252.h"

namespace tarn {

TMonitorModel::TMonitorModel(int maxRows, QObject* parent)
    : QAbstractTableModel(parent), maxRows_(maxRows) {}

int TMonitorModel::rowCount(const QModelIndex& parent) const {
  // Flat table: only the invalid root index has rows, and any valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TMonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kMonitorColumnCount;
}

QVariant TMonitorModel::data(const QModelIndex& index, int role) const {
  // Only display text is served, and a row at or past the end of rows_ gives an empty value.
  if (role != Qt::DisplayRole || !index.isValid() ||
      static_cast<size_t>(index.row()) >= rows_.size())
    return {};
  return FromCp1252(rows_[static_cast<size_t>(index.row())].Column(index.column()));
}

QVariant TMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kMonitorColumnCount)
    return QString(kMonitorColumnCaptions[static_cast<size_t>(section)]);
  return {};
}

void TMonitorModel::AppendRows(std::vector<TMonitorRow>& rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // Insertion is announced before the rows move in and spans first to first+n-1: three rows added
  // to ten give rows 10 to 12.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (auto& r : rows) rows_.push_back(std::move(r));
  endInsertRows();
  // The caller's vector is left empty, its moved-from rows discarded.
  rows.clear();
  // With a limit of 100 and 103 rows held, excess is 3 and rows 0 to 2, the oldest, are removed.
  const int excess = static_cast<int>(rows_.size()) - maxRows_;
  if (excess > 0) {
    beginRemoveRows({}, 0, excess - 1);
    rows_.erase(rows_.begin(), rows_.begin() + excess);
    endRemoveRows();
  }
}

}  // namespace tarn
