// The rows of the system log: kind, local date and time, message. Rows are appended at the end;
// beyond the row limit the oldest go, so that the list holds the newest rows.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <deque>

namespace tarn {

// The rows the system log keeps. A flapping adapter or a stream of file errors appends rows for
// as long as the workstation runs, weeks on end; this is far more than anyone scrolls through,
// and with messages of a line or two it holds a few megabytes.
inline constexpr int kSysLogMaxRows = 10000;
// The longest message a row keeps; longer ones (a path, a line of a damaged file) are cut there
// with a mark, so that the rows' bound is one of bytes too.
inline constexpr int kSysLogMaxMessage = 8192;

struct TSysLogEntry {
  int Kind = 1;  // 0 capture state, 1 information, 2 error
  QDateTime When;
  QString Message;
};

class TSysLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn { colDate = 0, colTime = 1, colMessage = 2, colCount = 3 };

  // maxRows: at least 1.
  explicit TSysLogModel(int maxRows = kSysLogMaxRows, QObject* parent = nullptr);

  // A full list first drops its oldest sixteenth: one removal per block and not per row, so that
  // a view of the list is not laid out anew for every row that arrives.
  void Append(int kind, const QDateTime& when, const QString& message);
  const std::deque<TSysLogEntry>& Entries() const { return entries_; }
  int MaxRows() const { return maxRows_; }
  // How many rows went since the start.
  uint64_t Dropped() const { return dropped_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  int maxRows_;
  std::deque<TSysLogEntry> entries_;  // no copy of the held rows as the list grows
  uint64_t dropped_ = 0;
  QIcon icons_[3];
};

}  // namespace tarn
