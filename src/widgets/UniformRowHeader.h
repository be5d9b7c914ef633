// The row header of a table whose rows all have one height and that drops its oldest rows (the
// IDS log, the traffic monitor). A plain header keeps one item per row in a single list; rows
// leaving at the top and arriving at the bottom make that list slide through a block half again
// as large as the rows need, and every page of the block stays resident. Rows of one height are
// alike to a header, so this one follows a mirror of the model's row count in which rows only
// ever leave at the end: its list is cut at the end and grows again in place.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>

namespace tarn {

// The row count of another model; removals anywhere are removals of its last rows.
class TRowCountMirror : public QAbstractTableModel {
 public:
  explicit TRowCountMirror(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void SetSource(QAbstractItemModel* source);
  QAbstractItemModel* Source() const { return source_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int SourceRows() const;

  QPointer<QAbstractItemModel> source_;
  int rows_ = 0;
};

class TUniformRowHeader : public QHeaderView {
 public:
  explicit TUniformRowHeader(QWidget* parent = nullptr);

  // The view hands its model and selection here; the header follows the model's mirror and
  // keeps the mirror's own selection (a hidden row header selects nothing).
  void setModel(QAbstractItemModel* model) override;
  void setSelectionModel(QItemSelectionModel* selectionModel) override;

 private:
  TRowCountMirror mirror_;
};

}  // namespace tarn
