/*
 * Lays out the visible, non-minimised MDI children of an area over its viewport in creation order,
 * as a single column or a single row.
 */
#include "widgets/MdiTiling.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace tarn {

void TileSubWindows(QMdiArea* area, Qt::Orientation stacking) {
  QList<QMdiSubWindow*> tiled;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
    if (sub->isVisible() && !sub->isMinimized()) tiled.append(sub);
  }
  if (tiled.isEmpty()) return;
  const QRect room = area->viewport()->rect();
  const int n = static_cast<int>(tiled.size());
  const int total = stacking == Qt::Vertical ? room.height() : room.width();
  const int share = total / n;
  int pos = 0;
  for (int i = 0; i < n; ++i) {
    // The last child takes the pixels the division leaves over: 3 children over 100 pixels get 33,
    // 33 and 34.
    const int size = i == n - 1 ? total - pos : share;
    QMdiSubWindow* sub = tiled[i];
    // A maximised child is restored first so that it takes the geometry set next.
    if (sub->isMaximized()) sub->showNormal();
    if (stacking == Qt::Vertical)
      sub->setGeometry(room.left(), room.top() + pos, room.width(), size);
    else
      sub->setGeometry(room.left() + pos, room.top(), size, room.height());
    pos += size;
  }
}

}  // namespace tarn
