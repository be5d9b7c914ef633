/*
 * Holds the system log's rows in a deque for a three-column table. Append first drops the oldest
 * block when the list is full, then adds one row, and each change is wrapped in the begin/end
 * calls that tell attached views. data formats the date and time and gives the kind's icon in the
 * date column.
 */
#include "app/ui/SysLogModel.h"

#include <algorithm>

#include "widgets/Icons.h"

namespace tarn {

TSysLogModel::TSysLogModel(int maxRows, QObject* parent)
    : QAbstractTableModel(parent), maxRows_(std::max(1, maxRows)) {
  for (int k = 0; k < 3; ++k) icons_[k] = SysLogKindIcon(k);
}

void TSysLogModel::Append(int kind, const QDateTime& when, const QString& message) {
  if (static_cast<int>(entries_.size()) >= maxRows_) {
    // Example: with the default 10000 rows a full list drops 625 at once; any limit below 32 drops
    // a single row each time.
    const int block = std::max(1, maxRows_ / 16);
    beginRemoveRows({}, 0, block - 1);
    entries_.erase(entries_.begin(), entries_.begin() + block);
    dropped_ += static_cast<uint64_t>(block);
    endRemoveRows();
  }
  const int row = static_cast<int>(entries_.size());
  beginInsertRows({}, row, row);
  // A message longer than 8192 characters keeps its first 8192, followed by the cut mark.
  if (message.size() > kSysLogMaxMessage)
    entries_.push_back({kind, when, message.left(kSysLogMaxMessage) + QString(" [cut]")});
  else
    entries_.push_back({kind, when, message});
  endInsertRows();
}

int TSysLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int TSysLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TSysLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TSysLogEntry& e = entries_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    // Fixed formats, whatever the desktop's locale says.
    switch (index.column()) {
      case colDate:
        return e.When.toString(QStringLiteral("dd.MM.yy"));
      case colTime:
        return e.When.toString(QStringLiteral("HH:mm:ss"));
      case colMessage:
        return e.Message;
    }
  } else if (role == Qt::DecorationRole && index.column() == colDate) {
    // Kinds outside 0 to 2 get no icon rather than reading beyond the three icons.
    if (e.Kind >= 0 && e.Kind < 3) return icons_[e.Kind];
  }
  return {};
}

QVariant TSysLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case colDate:
      return QStringLiteral("Date");
    case colTime:
      return QStringLiteral("Time");
    case colMessage:
      return QStringLiteral("Message");
  }
  return {};
}

}  // namespace tarn
