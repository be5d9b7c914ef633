// For window tests of lists: which rows a view shows, as the user sees them.
#pragma once

#include <QAbstractItemView>
#include <QScrollBar>
#include <QString>

namespace tarn::test {

// Whether the last row is wholly in the view's viewport (an empty list counts as in view).
inline bool LastRowInView(const QAbstractItemView* view) {
  const QAbstractItemModel* model = view->model();
  if (model->rowCount() == 0) return true;
  const QRect row = view->visualRect(model->index(model->rowCount() - 1, 0));
  return row.isValid() && row.top() >= 0 && row.bottom() <= view->viewport()->rect().bottom();
}

// The text in the given column of the first row in view.
inline QString TopRowText(const QAbstractItemView* view, int column) {
  const QModelIndex top = view->indexAt(QPoint(1, 1));
  return top.siblingAtColumn(column).data().toString();
}

// Scrolls so that the given row is the first in view, as the user's scroll bar would.
inline void ScrollToRow(QAbstractItemView* view, int row) {
  view->scrollTo(view->model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

}  // namespace tarn::test
