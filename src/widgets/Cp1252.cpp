/*
 * Converts between byte strings and text one byte per character through the Windows-1252 table.
 * Mixed-source texts get a UTF-8 attempt first, and the edit validator is built on the reverse
 * conversion.
 */
#include "widgets/Cp1252.h"

#include <QStringDecoder>

#include "base/Windows1252.h"

namespace tarn {

QString FromCp1252(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char b : bytes) out.append(QChar(Cp1252Char(static_cast<unsigned char>(b))));
  return out;
}

QString FromUtf8Or1252(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // Any decoding error anywhere makes the whole string fall back to Windows-1252, never a mix of
  // the two.
  return utf8.hasError() ? FromCp1252(bytes) : text;
}

std::optional<std::string> ToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    const auto b = Cp1252Byte(c.unicode());
    if (!b) return std::nullopt;
    out.push_back(*b);
  }
  return out;
}

QValidator::State TCp1252Validator::validate(QString& input, int&) const {
  return ToCp1252(input) ? Acceptable : Invalid;
}

}  // namespace tarn
