// A multi-line box of single-byte text (a rule's content, a set's description): bytes show as
// Windows-1252 and come back exactly as shown, and the limit counts bytes as stored. CR LF is the
// memo's line break, the one that Enter gives, as the files of the system write it; a lone CR or
// LF shows as a greyed mark (a return arrow, a down arrow), so that it is neither taken for a line
// break nor lost. An edit that brings a character without a single-byte form is refused as a whole,
// never changed; an edit beyond the limit keeps what fits of what it put in, as a one-line box
// does.
#pragma once

#include <QPlainTextEdit>
#include <string>

namespace tarn {

class TByteMemo : public QPlainTextEdit {
 public:
  explicit TByteMemo(size_t maxBytes, QWidget* parent = nullptr);

  // Shows bytes, cut to the limit as a save would cut them.
  void SetBytes(const std::string& bytes);
  // The bytes shown.
  std::string Bytes() const;

 private:
  void Guard();

  size_t maxBytes_;
  QString kept_;  // the raw text after the last edit that passed
};

}  // namespace tarn
