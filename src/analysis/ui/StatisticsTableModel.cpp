// A table of the statistics window.
#include "analysis/ui/StatisticsTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace tarn {

// numberColumns controls two things: right alignment in views, and exemption from the formula
// apostrophe in Csv.
TStatisticsTableModel::TStatisticsTableModel(QStringList headers, QList<int> numberColumns,
                                             QObject* parent)
    : QAbstractTableModel(parent),
      headers_(std::move(headers)),
      numberColumns_(std::move(numberColumns)) {}

int TStatisticsTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent would be a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TStatisticsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TStatisticsTableModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty variant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TRow& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // A row with fewer Cells than there are headers shows empty text in the missing columns.
      return index.column() < row.Cells.size() ? row.Cells[index.column()] : QString();
    case Qt::TextAlignmentRole:
      return numberColumns_.contains(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                     : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
      // A marked row is drawn in bold and gets a tinted background.
      if (row.Marked) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::BackgroundRole:
      return row.Marked ? QVariant(QBrush(QColor(0xe6, 0xf2, 0xe6))) : QVariant();
    default:
      return {};
  }
}

QVariant TStatisticsTableModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1: section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section < headers_.size() ? headers_[section] : QVariant();
}

void TStatisticsTableModel::SetRows(std::vector<TRow> rows) {
  // A full reset instead of row inserts: views re-query every row and lose their selection.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

namespace {

// With number set, the apostrophe guard is skipped, so "-5" in a number column stays "-5"; in a
// text column "=SUM(A1)" becomes "'=SUM(A1)", which the added apostrophe then causes to be quoted.
QByteArray CsvField(const QString& text, bool number) {
  QString t = text;
  if (!number && !t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.front()))
    t.prepend(QLatin1Char('\''));
  if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) ||
      t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')) ||
      t.contains(QLatin1Char('\''))) {
    // a"b becomes "a""b".
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    t = QLatin1Char('"') + t + QLatin1Char('"');
  }
  return t.toUtf8();
}

}  // namespace

// The header count sets the width: cells beyond it are dropped, and missing ones are written as
// empty fields. Header texts always get the text treatment.
QByteArray TStatisticsTableModel::Csv() const {
  QByteArray out;
  for (int c = 0; c < headers_.size(); ++c) {
    if (c) out += ',';
    out += CsvField(headers_[c], false);
  }
  out += "\r\n";
  for (const TRow& row : rows_) {
    for (int c = 0; c < headers_.size(); ++c) {
      if (c) out += ',';
      out += CsvField(c < row.Cells.size() ? row.Cells[c] : QString(), numberColumns_.contains(c));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace tarn
