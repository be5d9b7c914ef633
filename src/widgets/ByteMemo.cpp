#include "widgets/ByteMemo.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/Windows1252.h"

namespace tarn {
namespace {

// Marks of a lone CR and LF: the control pictures U+240D and U+240A are missing from the fonts
// most desktops draw with, these two arrows are not. Neither has a byte of its own, so each
// stands for its byte alone.
constexpr char16_t kCrMark = u'\u21B5';  // the return arrow
constexpr char16_t kLfMark = u'\u2193';  // down one line

// Draws the marks in the colour of hints, so that they read as marks and not as text.
class TBreakMarks : public QSyntaxHighlighter {
 public:
  TBreakMarks(QTextDocument* document, QColor color) : QSyntaxHighlighter(document) {
    format_.setForeground(color);
  }

 protected:
  void highlightBlock(const QString& text) override {
    for (qsizetype i = 0; i < text.size(); ++i)
      if (text[i] == kCrMark || text[i] == kLfMark) setFormat(static_cast<int>(i), 1, format_);
  }

 private:
  QTextCharFormat format_;
};

bool IsLineBreak(QChar c) {
  // Enter starts a paragraph, Shift+Enter a line within it; both show as a line break.
  return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

int64_t ByteCount(QChar c) {
  return IsLineBreak(c) ? 2 : 1;
}

// The text setPlainText takes for bytes: "\n" for each CR LF, marks for a lone CR or LF.
QString MemoText(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += QLatin1Char('\n');
      ++i;
    } else if (b == '\r') {
      text += QChar(kCrMark);
    } else if (b == '\n') {
      text += QChar(kLfMark);
    } else {
      text += QChar(Cp1252Char(b));
    }
  }
  return text;
}

// The bytes of a document's raw text, or nothing when a character has no single-byte form.
std::optional<std::string> MemoBytes(const QString& raw) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(raw.size()));
  for (QChar c : raw) {
    if (IsLineBreak(c)) {
      bytes += "\r\n";
    } else if (c == kCrMark) {
      bytes += '\r';
    } else if (c == kLfMark) {
      bytes += '\n';
    } else if (const auto b = Cp1252Byte(c.unicode())) {
      bytes += *b;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

TByteMemo::TByteMemo(size_t maxBytes, QWidget* parent)
    : QPlainTextEdit(parent), maxBytes_(maxBytes) {
  new TBreakMarks(document(), palette().color(QPalette::PlaceholderText));
  connect(this, &QPlainTextEdit::textChanged, this, &TByteMemo::Guard);
}

void TByteMemo::SetBytes(const std::string& bytes) {
  setPlainText(MemoText(bytes.substr(0, maxBytes_)));
}

std::string TByteMemo::Bytes() const {
  // toPlainText would turn a no-break space into a blank; the raw text keeps every character.
  return MemoBytes(document()->toRawText()).value_or(std::string());
}

void TByteMemo::Guard() {
  const QString text = document()->toRawText();
  const std::optional<std::string> bytes = MemoBytes(text);
  if (bytes && bytes->size() <= maxBytes_) {
    kept_ = text;
    return;
  }
  // The stretch the edit put in is what differs from the text kept before it.
  const qsizetype shorter = std::min(text.size(), kept_.size());
  qsizetype head = 0;
  while (head < shorter && text[head] == kept_[head]) ++head;
  qsizetype tail = 0;
  while (tail < shorter - head && text[text.size() - 1 - tail] == kept_[kept_.size() - 1 - tail])
    ++tail;
  const qsizetype insertedEnd = text.size() - tail;

  QTextCursor cursor(document());
  if (!bytes) {
    cursor.setPosition(static_cast<int>(head));
    cursor.setPosition(static_cast<int>(insertedEnd), QTextCursor::KeepAnchor);
    cursor.insertText(kept_.mid(head, kept_.size() - tail - head));
  } else {
    // What lies around the stretch was kept before, so it fits; the stretch keeps what fits too.
    int64_t budget = static_cast<int64_t>(maxBytes_);
    for (qsizetype i = 0; i < head; ++i) budget -= ByteCount(text[i]);
    for (qsizetype i = insertedEnd; i < text.size(); ++i) budget -= ByteCount(text[i]);
    qsizetype fits = head;
    while (fits < insertedEnd && ByteCount(text[fits]) <= budget) budget -= ByteCount(text[fits++]);
    cursor.setPosition(static_cast<int>(fits));
    cursor.setPosition(static_cast<int>(insertedEnd), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  // An undo would bring back what was taken out here, so the history ends at this edit.
  document()->clearUndoRedoStacks();
}

}  // namespace tarn
