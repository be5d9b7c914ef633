// Owner-drawn tool bar combo box with an icon per entry and a grey empty text.
#include "widgets/IconComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <QStylePainter>

namespace tarn {

namespace {

// Fills the whole rectangle, in the highlight colour when selected and white otherwise, then
// centres a 16-pixel icon vertically 2 pixels from the left edge: in a 20-pixel entry its top is
// rect.top() + (20 - 16) / 2 = top + 2. The text always starts kComboTextIndent pixels in, so
// entries with and without an icon line up.
void DrawEntry(QPainter* p, const QRect& rect, bool selected, const QPalette& palette,
               const QIcon* icon, const QString& text, const QColor& colour) {
  p->fillRect(rect, selected ? palette.color(QPalette::Highlight) : QColor(Qt::white));
  if (icon) icon->paint(p, QRect(rect.left() + 2, rect.top() + (rect.height() - 16) / 2, 16, 16));
  p->setPen(colour);
  const QRect textRect = rect.adjusted(kComboTextIndent, 0, 0, 0);
  p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

}  // namespace

TIconComboBox::TIconComboBox(const QIcon& icon, int firstIconRow, QWidget* parent)
    : QComboBox(parent), icon_(icon), firstIconRow_(firstIconRow) {
  // The delegate is a child of the box and reads the icon and the first icon row back from it when
  // it paints.
  setItemDelegate(new TIconComboDelegate(this, this));
  // Starts with no choice, so the closed box shows the grey empty text until an entry is picked.
  setCurrentIndex(-1);
}

void TIconComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Text and icon are cleared so the style draws only the frame and the arrow; DrawEntry then
  // paints the edit field itself.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  const int row = currentIndex();
  // With no choice the row is -1, which is below any first icon row of zero or more, so the else
  // branch shows emptyText_ in grey.
  if (row >= firstIconRow_) {
    DrawEntry(&painter, field, false, palette(), &icon_, currentText(),
              palette().color(QPalette::Text));
  } else {
    DrawEntry(&painter, field, false, palette(), nullptr, row < 0 ? emptyText_ : currentText(),
              kGreyText);
  }
}

TIconComboDelegate::TIconComboDelegate(const TIconComboBox* box, QObject* parent)
    : QStyledItemDelegate(parent), box_(box) {}

void TIconComboDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool withIcon = index.row() >= box_->FirstIconRow();
  // Selection wins over the row's kind, so a grey entry turns to the highlighted text colour while
  // selected.
  const QColor colour = selected   ? option.palette.color(QPalette::HighlightedText)
                        : withIcon ? option.palette.color(QPalette::Text)
                                   : kGreyText;
  p->save();
  DrawEntry(p, option.rect, selected, option.palette, withIcon ? &box_->EntryIcon() : nullptr,
            index.data(Qt::DisplayRole).toString(), colour);
  p->restore();
}

QSize TIconComboDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // Only the width comes from the style, widened by the indent; every entry gets the same fixed
  // height.
  return {QStyledItemDelegate::sizeHint(option, index).width() + kComboTextIndent,
          kComboEntryHeight};
}

}  // namespace tarn
