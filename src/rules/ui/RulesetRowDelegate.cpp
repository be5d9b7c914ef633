/*
 * Draws each rule set row itself and handles the clicks and keys that toggle its tick. paint draws
 * the check box in a white strip left of the row, then the row's background, icon and text, in
 * bold when ticked. CheckRect gives the box's place, so painting and hit tests agree, and
 * editorEvent flips the model's check state through setData.
 */
#include "rules/ui/RulesetRowDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "widgets/Icons.h"

namespace tarn {
namespace {

bool IsTicked(const QModelIndex& index) {
  return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

}  // namespace

QRect TRulesetRowDelegate::CheckRect(const QRect& row) {
  // A fixed 13-pixel box centred in the check column: with kCheckWidth 20 it starts 3 pixels in,
  // and on a 20-pixel row it starts 3 pixels down.
  const int side = 13;
  return QRect(row.left() + (kCheckWidth - side) / 2, row.top() + (row.height() - side) / 2, side,
               side);
}

void TRulesetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool ticked = IsTicked(index);
  const bool selected = option.state & QStyle::State_Selected;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  painter->save();

  QStyleOptionViewItem check(option);
  check.rect = CheckRect(option.rect);
  // Focus is taken off the box so that the focus frame is drawn only around the row below, and the
  // box always draws as enabled.
  check.state = (check.state & ~QStyle::State_HasFocus) | QStyle::State_Enabled |
                (ticked ? QStyle::State_On : QStyle::State_Off);
  painter->fillRect(QRect(option.rect.left(), option.rect.top(), kCheckWidth, option.rect.height()),
                    Qt::white);
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, option.widget);

  QRect row = option.rect.adjusted(kCheckWidth, 0, 0, 0);
  painter->fillRect(row, selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
  Icon(TIcon::Rulesets).paint(painter, QRect(row.left() + 2, row.top(), 16, 16));

  QFont font = option.font;
  font.setBold(ticked);
  painter->setFont(font);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black));
  const QRect text(option.rect.left() + kTextLeft, row.top(), row.right() - kTextLeft,
                   row.height());
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = row;
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
  painter->restore();
}

QSize TRulesetRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // The width of the plain item plus the 40-pixel text indent; the height is fixed at kRowHeight
  // whatever the font.
  return QSize(QStyledItemDelegate::sizeHint(option, index).width() + kTextLeft, kRowHeight);
}

bool TRulesetRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  // Only checkable, enabled rows toggle; for anything else the event is left to the default
  // handling.
  if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
    return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Taken so that the press does not start a selection drag over the box; a double-click on
      // the box toggles once more instead of opening the set.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!CheckRect(option.rect).contains(mouse->position().toPoint())) return false;
      // A press on the box is swallowed without toggling; the release that follows does the
      // toggle.
      if (event->type() == QEvent::MouseButtonPress) return true;
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton ||
          !CheckRect(option.rect).contains(mouse->position().toPoint()))
        return false;
      break;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      break;
    }
    default:
      return false;
  }
  // Each accepted event flips the state: a ticked row becomes unticked, and any other state
  // becomes ticked, so a partly checked row also becomes ticked.
  return model->setData(index, IsTicked(index) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace tarn
