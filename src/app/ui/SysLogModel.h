// The rows of the system log: kind, local date and time, message. Rows are only appended.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <vector>

namespace tarn {

struct TSysLogEntry {
  int Kind = 1;  // 0 capture state, 1 information, 2 error
  QDateTime When;
  QString Message;
};

class TSysLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn { colDate = 0, colTime = 1, colMessage = 2, colCount = 3 };

  explicit TSysLogModel(QObject* parent = nullptr);

  void Append(int kind, const QDateTime& when, const QString& message);
  const std::vector<TSysLogEntry>& Entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<TSysLogEntry> entries_;
  QIcon icons_[3];
};

}  // namespace tarn
