// A list view over a model that drops its oldest rows (IDS log, traffic monitor, system log).
// When the current row is among the rows that go, the selection model makes the next row kept
// current and the view scrolls to it, up among the oldest rows, before FollowTail hears of the
// removal and could keep the list's place. This view hears of it first and lets such a row go
// without putting another in its place.
#pragma once

#include <QItemSelectionModel>
#include <QModelIndex>

namespace tarn {

template <typename TView>
class TDroppingRowsView : public TView {
 public:
  using TView::TView;

 protected:
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override {
    const QModelIndex current = this->currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start &&
        current.row() <= end)
      this->selectionModel()->clearCurrentIndex();
    TView::rowsAboutToBeRemoved(parent, start, end);
  }
};

}  // namespace tarn
