// The rows of the rule set manager's check list: the check box left of the row, then on white
// (or the selection colour) the rule set icon and the file name from 40 pixels on, in bold while
// the row is ticked. The check box is drawn here, so the clicks on it are taken here too.
#pragma once

#include <QStyledItemDelegate>

namespace tarn {

class TRulesetRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kCheckWidth = 20;  // the check box column left of the row's rectangle
  static constexpr int kTextLeft = 40;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  static QRect CheckRect(const QRect& row);
};

}  // namespace tarn
