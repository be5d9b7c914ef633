// The frame detail pane of the IDS log.
#include "logs/ui/FrameDetailPane.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/ProtocolNames.h"
#include "logs/FrameDetail.h"
#include "widgets/Cp1252.h"

namespace tarn {

// The fixed-width font without wrapping keeps every dump line's hex and text columns at the same
// character offsets that ShowRow marks.
TFrameDetailPane::TFrameDetailPane(QWidget* parent)
    : QWidget(parent), text_(new QPlainTextEdit(this)) {
  setObjectName("frameDetail");
  text_->setObjectName("memFrame");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
}

void TFrameDetailPane::ShowRow(const TIdsLogRow* row, const TAlertFrame* frame) {
  // Old marks are cleared before any new text is set, so no marks from the previous row remain on
  // the new text.
  text_->setExtraSelections({});
  if (!row) {
    text_->setPlainText("No row selected.");
    return;
  }
  std::string text = RuleDescription(*row) + "\n\n";
  if (!frame) {
    text += "The frame of this row is not stored (evicted, or kept by no store).";
    text_->setPlainText(FromCp1252(text));
    return;
  }
  // A row without a stamp is decoded as Classic, and it gets no content line or marks.
  const TDetectionMode mode = row->Stamp ? row->Stamp->Mode : TDetectionMode::Classic;
  for (const std::string& line : DecodedFieldLines(*frame, names_.get(), mode)) text += line + "\n";
  const std::optional<TByteRange> match =
      row->Stamp ? ContentMatchInFrame(*row->Stamp, frame->Bytes) : std::nullopt;
  const TByteRange marked = match.value_or(TByteRange{});
  if (row->Stamp && !row->Stamp->Content.empty())
    text += "Rule content: " + row->Stamp->Content +
            (match ? " (marked, at byte " + std::to_string(marked.Offset) + ")"
                   : " (not found in its window)") +
            "\n";
  text += "\n";
  // Each '\n' ends one text block, so the newlines before the dump give the block number of its
  // first line; a one-line description, its blank line, three field lines and the closing blank
  // give 6.
  const int firstDumpLine = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (size_t at = 0; at < frame->Bytes.size(); at += kDumpBytesPerLine)
    text += DumpLine(frame->Bytes, at) + "\n";
  text_->setPlainText(FromCp1252(text));
  if (!match) return;

  // The marked bytes: hex digits and text character of each, through the dump's lines.
  QList<QTextEdit::ExtraSelection> marks;
  QTextCharFormat format;
  format.setBackground(QColor(255, 230, 0));
  format.setForeground(Qt::black);
  QTextDocument* doc = text_->document();
  // Byte b lies on dump line b / kDumpBytesPerLine at position b % kDumpBytesPerLine, and it gets
  // two marks: its two hex digits and its single text character.
  for (size_t b = marked.Offset; b < marked.Offset + marked.Length; ++b) {
    const QTextBlock block =
        doc->findBlockByNumber(firstDumpLine + static_cast<int>(b / kDumpBytesPerLine));
    const size_t i = b % kDumpBytesPerLine;
    for (const auto& [column, width] :
         {std::pair{DumpHexColumn(i), size_t{2}}, std::pair{DumpTextColumn(i), size_t{1}}}) {
      QTextEdit::ExtraSelection mark;
      mark.format = format;
      mark.cursor = QTextCursor(block);
      mark.cursor.setPosition(block.position() + static_cast<int>(column));
      mark.cursor.setPosition(block.position() + static_cast<int>(column + width),
                              QTextCursor::KeepAnchor);
      marks.push_back(mark);
    }
  }
  text_->setExtraSelections(marks);
  // The marked bytes are what the reader looks for: the pane scrolls to them.
  QTextCursor at(doc);
  // The first mark is the hex pair of the first marked byte, so the cursor is placed there and the
  // view scrolls to it.
  at.setPosition(marks.front().cursor.selectionStart());
  text_->setTextCursor(at);
  text_->ensureCursorVisible();
}

// Only the one-character marks are kept, which are the text-column marks, so the result is the
// marked bytes' text in order, without the hex digits.
QString TFrameDetailPane::MarkedText() const {
  QString marked;
  for (const QTextEdit::ExtraSelection& s : text_->extraSelections())
    if (s.cursor.selectedText().size() == 1) marked += s.cursor.selectedText();
  return marked;
}

}  // namespace tarn
