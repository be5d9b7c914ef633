/*
 * Computes widths that fit given text in a widget's current font and style. Each function builds
 * the style option the widget would draw with and asks the style's sizeFromContents for the full
 * size, so frames, margins and icon room come from the style. FitColumns combines this cell
 * measure with each column's designed width and caption.
 */
#include "widgets/ContentWidth.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <algorithm>

namespace tarn {

namespace {

// QLineEdit's own margin around its text, and room for the cursor after the last character.
constexpr int kEditTextMargin = 2;
constexpr int kEditCursorRoom = 2;

}  // namespace

QString WithWidestDigits(const QFontMetrics& metrics, QString sample) {
  QChar widest = u'0';
  // Picks the digit with the largest advance, keeping the lower digit on ties, and swaps every
  // digit of the sample for it; a sample such as 12.05 then measures as the widest digit four
  // times plus the dot.
  for (char16_t d = u'1'; d <= u'9'; ++d)
    if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = QChar(d);
  for (QChar& c : sample)
    if (c.isDigit()) c = widest;
  return sample;
}

int CellWidth(const QAbstractItemView* view, const QString& text, bool withIcon) {
  // The item style measures exactly what it draws: text margins and, with an icon, its room.
  QStyleOptionViewItem opt;
  opt.initFrom(view);
  opt.font = view->font();
  opt.fontMetrics = QFontMetrics(opt.font);
  opt.text = text;
  opt.features = QStyleOptionViewItem::HasDisplay;
  opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  opt.textElideMode = view->textElideMode();
  if (withIcon) {
    const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    opt.features |= QStyleOptionViewItem::HasDecoration;
    // A view with no icon size set falls back to the style's small icon size.
    opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
    opt.decorationPosition = QStyleOptionViewItem::Left;
  }
  return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view).width();
}

void FitColumns(QTableView* view, std::span<const TColumnFit> columns) {
  QHeaderView* header = view->horizontalHeader();
  const QFontMetrics metrics(view->font());
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    const TColumnFit& fit = columns[static_cast<size_t>(c)];
    // The designed width and the header caption set the floor; the sample is measured only when
    // there is one or the cells carry an icon.
    int width = std::max(fit.DesignWidth, header->sectionSizeHint(c));
    if (!fit.Sample.isEmpty() || fit.Icon)
      width = std::max(width, CellWidth(view, WithWidestDigits(metrics, fit.Sample), fit.Icon));
    view->setColumnWidth(c, width);
  }
  header->setStretchLastSection(true);
}

int ComboWidthFor(const QComboBox* box, const QString& text, int indent) {
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = box->isEditable();
  opt.frame = box->hasFrame();
  const QFontMetrics metrics(box->font());
  // The indent is added before the text width, and the style then adds what a combo box needs
  // around its field.
  const QSize contents(indent + metrics.horizontalAdvance(text), metrics.height());
  return box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, box).width();
}

int EditWidthFor(const QLineEdit* edit, const QString& text) {
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.lineWidth =
      edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  const QFontMetrics metrics(edit->font());
  const QMargins margins = edit->textMargins();
  // Text width plus 2 pixels on each side, 2 for the cursor and any margins set on the edit: text
  // 100 wide with no margins gives 106 before the style adds its frame.
  const QSize contents(metrics.horizontalAdvance(text) + 2 * kEditTextMargin + kEditCursorRoom +
                           margins.left() + margins.right(),
                       metrics.height());
  return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, edit).width();
}

}  // namespace tarn
