// The bridge between the core's single-byte strings and the windows' text: bytes are shown as
// Windows-1252 and stored back exactly as shown. Text that one byte per character cannot hold
// is refused, never silently changed.
#pragma once

#include <QString>
#include <QValidator>
#include <optional>
#include <string>

namespace tarn {

// Every byte maps to one character; the five bytes 1252 leaves undefined map to the C1
// control characters of the same value, so that no byte is lost on the way back.
QString FromCp1252(const std::string& bytes);

// Bytes that may be UTF-8 (file names, the system's own texts) or single-byte (anything taken from
// rules): UTF-8 when the whole is valid UTF-8, else Windows-1252 as above. Single-byte text with
// accented letters is almost never valid UTF-8, so both kinds come out as they were written.
QString FromUtf8Or1252(const std::string& bytes);

// The bytes of text, or nothing when a character has no single-byte form.
std::optional<std::string> ToCp1252(const QString& text);

// An edit box validator that refuses characters without a single-byte form.
class TCp1252Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace tarn
