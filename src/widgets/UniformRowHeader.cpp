/*
 * TRowCountMirror copies only a source model's top-level row count. It re-announces every
 * insertion as rows appended at the end and every removal as rows cut from the end.
 * TUniformRowHeader keeps such a mirror as its only model and points it at each model the view
 * hands over.
 */
#include "widgets/UniformRowHeader.h"

#include <QItemSelectionModel>

namespace tarn {

void TRowCountMirror::SetSource(QAbstractItemModel* source) {
  if (source == source_) return;
  beginResetModel();
  // Drops every forwarding connection made below for the old source.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  rows_ = SourceRows();
  endResetModel();
  if (!source) return;
  connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            // Inserted rows are announced at the end whatever first is: 3 rows inserted at 0..2
            // into 10 become rows 10..12.
            if (!parent.isValid()) beginInsertRows({}, rows_, rows_ + last - first);
          });
  connect(source, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            rows_ += last - first + 1;
            endInsertRows();
          });
  connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            // Removals anywhere become a cut at the end: removing 2 of 10 rows announces rows
            // 8..9.
            if (!parent.isValid()) beginRemoveRows({}, rows_ - (last - first + 1), rows_ - 1);
          });
  connect(source, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            rows_ -= last - first + 1;
            endRemoveRows();
          });
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(source, &QAbstractItemModel::modelReset, this, [this] {
    rows_ = SourceRows();
    endResetModel();
  });
  // Filtering and sorting (the find bar's proxy) may change the count in one step.
  connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
          [this] { emit layoutAboutToBeChanged(); });
  // The count is re-read before layoutChanged, so the header lays out with the new count.
  connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
    rows_ = SourceRows();
    emit layoutChanged();
  });
  // A move keeps the count; the layout signals alone make the header refresh.
  connect(source, &QAbstractItemModel::rowsMoved, this, [this] {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  });
  // The reset brings the count to 0 without asking the source, which is going away.
  connect(source, &QObject::destroyed, this, [this] {
    beginResetModel();
    rows_ = 0;
    endResetModel();
  });
}

int TRowCountMirror::SourceRows() const {
  return source_ ? source_->rowCount() : 0;
}

int TRowCountMirror::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TRowCountMirror::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant TRowCountMirror::data(const QModelIndex&, int) const {
  return {};
}

QVariant TRowCountMirror::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections outside the mirrored count get an empty value instead of reaching the source.
  if (!source_ || section < 0 || section >= rows_) return {};
  return source_->headerData(section, orientation, role);
}

TUniformRowHeader::TUniformRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
  setSectionResizeMode(QHeaderView::Fixed);
}

void TUniformRowHeader::setModel(QAbstractItemModel* model) {
  mirror_.SetSource(model);
  // The header's model is set once; later calls only point the mirror at the new source.
  if (this->model() != &mirror_) QHeaderView::setModel(&mirror_);
}

// Only a selection model over the mirror is taken; one over the view's real model is ignored.
void TUniformRowHeader::setSelectionModel(QItemSelectionModel* selectionModel) {
  if (selectionModel && selectionModel->model() == &mirror_)
    QHeaderView::setSelectionModel(selectionModel);
}

}  // namespace tarn
