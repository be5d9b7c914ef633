#include "widgets/FollowTail.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>

namespace tarn {

TFollowTail::TFollowTail(QAbstractItemView* view) : QObject(view), view_(view) {
  Watch(view->model());
  // A window made smaller lengthens the bar: a list at its end stays there, as at a new row.
  // The bar still holds its old value when it tells of the new range.
  QScrollBar* bar = view->verticalScrollBar();
  lastMaximum_ = bar->maximum();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (bar->value() >= lastMaximum_) bar->setValue(maximum);
    lastMaximum_ = maximum;
  });
}

void TFollowTail::SetModel(QAbstractItemModel* model) {
  const bool follow = AtEnd();
  view_->setModel(model);
  Watch(model);
  if (follow) view_->scrollToBottom();
}

bool TFollowTail::AtEnd() const {
  // The bar's range may still be that of before rows came that the view has not laid out yet;
  // rows only ever lengthen it then, so a bar short of its end is short of the real end too.
  const QScrollBar* bar = view_->verticalScrollBar();
  return bar->value() >= bar->maximum();
}

void TFollowTail::Watch(QAbstractItemModel* model) {
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &TFollowTail::BeforeInsert);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TFollowTail::AfterInsert);
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TFollowTail::BeforeRemove);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TFollowTail::AfterRemove);
}

bool TFollowTail::InView(const QModelIndex& index) const {
  return index.isValid() && view_->visualRect(index).intersects(view_->viewport()->rect());
}

QModelIndex TFollowTail::TopInView() const {
  return view_->indexAt(QPoint(0, 0));
}

void TFollowTail::BeforeInsert() {
  follow_ = AtEnd();
  selected_ = QPersistentModelIndex();
  if (!follow_) return;
  // Only a row the user chose counts: a view puts its current row on the first row by itself.
  const QItemSelectionModel* selection = view_->selectionModel();
  const QModelIndex current = view_->currentIndex();
  if (selection && selection->isSelected(current) && InView(current)) selected_ = current;
}

void TFollowTail::AfterInsert() {
  if (!follow_) return;
  view_->scrollToBottom();
  if (selected_.isValid() && !InView(selected_))
    view_->scrollTo(selected_, QAbstractItemView::PositionAtTop);
  selected_ = QPersistentModelIndex();
}

void TFollowTail::BeforeRemove() {
  follow_ = AtEnd();
  top_ = QPersistentModelIndex();
  if (follow_) return;
  QModelIndex top = TopInView();
  if (!top.isValid() && model_ && model_->rowCount(view_->rootIndex()) > 0) {
    // A tree view forgets where its rows are as soon as it hears of a removal, before this
    // hears of it. The rows are all still in the model: the view places them once more.
    view_->doItemsLayout();
    top = TopInView();
  }
  top_ = top;
}

void TFollowTail::AfterRemove() {
  if (follow_) {
    view_->scrollToBottom();
  } else if (top_.isValid() && top_ != TopInView()) {
    // Rows went away above: the rows the user looks at stay where they were.
    view_->scrollTo(top_, QAbstractItemView::PositionAtTop);
  }
  top_ = QPersistentModelIndex();
}

}  // namespace tarn
