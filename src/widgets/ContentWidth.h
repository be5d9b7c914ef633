// Widths that let typical content show in full in a widget's current font. The designed pixel
// widths stay the minimum; a larger desktop font, or one with wider glyphs, widens them.
#pragma once

#include <QString>
#include <span>

class QAbstractItemView;
class QComboBox;
class QFontMetrics;
class QLineEdit;
class QTableView;

namespace tarn {

// sample with every digit replaced by the font's widest digit, so that it stands for any number
// of its form ("00.00.0000" for every date).
QString WithWidestDigits(const QFontMetrics& metrics, QString sample);

// Width of a cell of view that shows text in full, after the view's icon when withIcon.
int CellWidth(const QAbstractItemView* view, const QString& text, bool withIcon = false);

struct TColumnFit {
  int DesignWidth = 0;  // the column is never narrower
  QString Sample;       // typical content; its digits stand for any digit
  bool Icon = false;    // the cells carry the view's icon before the text
};

// Sets each column to the widest of its designed width, its caption and its sample; the last
// column also takes whatever width the view has left.
void FitColumns(QTableView* view, std::span<const TColumnFit> columns);

// Width of a closed combo box whose field shows text in full, starting indent pixels in.
int ComboWidthFor(const QComboBox* box, const QString& text, int indent = 0);

// Width of an edit box that shows text in full.
int EditWidthFor(const QLineEdit* edit, const QString& text);

}  // namespace tarn
