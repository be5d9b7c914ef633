/*
 * Paints a list entry on a white or highlighted background, with its decoration icon at a fixed
 * offset and its display text at kItemTextLeft. sizeHint measures that same layout.
 */
#include "widgets/ItemIconDelegate.h"

#include <QIcon>
#include <QPainter>

namespace tarn {

void TItemIconDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QRect& r = option.rect;
  p->save();
  p->fillRect(r, selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
  // An entry without a decoration gives a null QIcon here, and the text still starts at
  // kItemTextLeft.
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  icon.paint(p,
             QRect(r.left() + kItemIconLeft, r.top() + kItemIconTop, kItemIconSize, kItemIconSize));
  p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  p->setFont(option.font);
  p->drawText(r.adjusted(kItemTextLeft, 0, 0, 0),
              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
              index.data(Qt::DisplayRole).toString());
  p->restore();
}

QSize TItemIconDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const int text = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
  // Height is kItemHeight unless the font is taller; width adds a 4-pixel right margin to the
  // text.
  return {kItemTextLeft + text + 4, qMax(kItemHeight, option.fontMetrics.height() + 2)};
}

}  // namespace tarn
