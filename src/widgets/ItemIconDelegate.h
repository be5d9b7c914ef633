// Draws the entries of a drop-down list that carry a picture each (the entry's decoration): a
// white or highlighted background, the picture 2 pixels right of and 1 pixel below the entry's
// top-left corner, and the text on one line from 25 pixels, vertically centred.
#pragma once

#include <QStyledItemDelegate>

namespace tarn {

class TItemIconDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

inline constexpr int kItemIconLeft = 2;
inline constexpr int kItemIconTop = 1;
inline constexpr int kItemIconSize = 16;
inline constexpr int kItemTextLeft = 25;
inline constexpr int kItemHeight = 18;

}  // namespace tarn
