/*
 * A sunken plain-text status label with a fixed width. Fit sets it to the widest of the design
 * width, the sample with its widest digits and the current text, at construction and on every font
 * or style change. SetText can only widen it.
 */
#include "widgets/StatusPanel.h"

#include <QEvent>
#include <algorithm>

#include "widgets/ContentWidth.h"

namespace tarn {

TStatusPanel::TStatusPanel(int designWidth, QString sample, QWidget* parent)
    : QLabel(parent), designWidth_(designWidth), sample_(std::move(sample)) {
  setTextFormat(Qt::PlainText);  // counts and summaries of files and frames
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setContentsMargins(3, 0, 3, 0);
  Fit();
}

void TStatusPanel::SetText(const QString& text) {
  setText(text);
  // sizeHint already reflects the new text, so a longer count raises the fixed width to fit it.
  const int needed = sizeHint().width();
  if (needed > width()) setFixedWidth(needed);
}

int TStatusPanel::WidthFor(const QString& text) const {
  // The label's own measure with text in place of its own: frame, margins and indent included.
  QLabel probe;
  probe.setFont(font());
  probe.setTextFormat(Qt::PlainText);
  probe.setFrameStyle(frameStyle());
  probe.setLineWidth(lineWidth());
  probe.setContentsMargins(contentsMargins());
  probe.setMargin(margin());
  probe.setIndent(indent());
  probe.setAlignment(alignment());
  probe.setText(text);
  return probe.sizeHint().width();
}

void TStatusPanel::Fit() {
  const QString typical = WithWidestDigits(fontMetrics(), sample_);
  setFixedWidth(std::max({designWidth_, WidthFor(typical), sizeHint().width()}));
}

void TStatusPanel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Fit();
}

}  // namespace tarn
