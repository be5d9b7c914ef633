// One table of the statistics window: a few rows of texts, replaced whole at each refresh. Rows
// may carry a key (the set and rule position of a rule) and a mark (an internal address).
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace tarn {

class TStatisticsTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct TRow {
    QStringList Cells;
    int Set = -1;  // the rule of the row, for a double-click; -1: none
    int Rule = -1;
    bool Marked = false;
  };

  // numberColumns: the columns that hold numbers, aligned right.
  TStatisticsTableModel(QStringList headers, QList<int> numberColumns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetRows(std::vector<TRow> rows);
  const std::vector<TRow>& Rows() const { return rows_; }
  const QStringList& Headers() const { return headers_; }
  // The table as CSV (RFC 4180, CRLF line ends), headers first. A text cell that a spreadsheet
  // would take for a formula gets a leading apostrophe, as rule messages come from anyone.
  QByteArray Csv() const;

 private:
  QStringList headers_;
  QList<int> numberColumns_;
  std::vector<TRow> rows_;
};

}  // namespace tarn
