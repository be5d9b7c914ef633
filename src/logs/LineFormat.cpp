// Escaping and row layout of the three output forms. Every frame of a busy link passes here on
// its way to a log file, so texts are escaped eight bytes at a time, and no value is copied on
// the way.
#include "logs/LineFormat.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Windows1252.h"

namespace tarn {
namespace {

enum class TEscapes { Field, Json };

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowBits = 0x7f7f7f7f7f7f7f7fULL;

// Per-byte tests on a word of eight bytes: the high bit of each byte of the result says whether
// that byte passes. Exact for every byte (no carry crosses into the next), so that all the bytes
// to escape in a word are found from one test.
constexpr uint64_t BytesBelow(uint64_t x, uint8_t n) {  // 1 <= n <= 128
  return ~(((x & kLowBits) + kOnes * (0x80 - n)) | x) & kHighBits;
}
constexpr uint64_t BytesEqual(uint64_t x, uint8_t c) {
  const uint64_t y = x ^ (kOnes * c);
  return ~(((y & kLowBits) + kLowBits) | y) & kHighBits;
}

// Eight bytes, the first in the lowest bits.
uint64_t LoadWord(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

constexpr bool Plain(TEscapes escapes, unsigned char c) {
  if (c < 0x20 || c == '\\' || c == 0x7f) return false;
  return escapes == TEscapes::Field || (c != '"' && c < 0x80);
}

uint64_t NotPlainBytes(TEscapes escapes, uint64_t x) {
  uint64_t found = BytesBelow(x, 0x20) | BytesEqual(x, '\\') | BytesEqual(x, 0x7f);
  if (escapes == TEscapes::Json) found |= BytesEqual(x, '"') | (x & kHighBits);
  return found;
}

// Writes the escape of a byte that is not plain; returns the end.
char* WriteEscape(TEscapes escapes, unsigned char c, char* d) {
  static constexpr char kHex[] = "0123456789abcdef";
  *d++ = '\\';
  switch (c) {
    case '\\':
    case '"':
      *d++ = static_cast<char>(c);
      return d;
    case '\t':
      *d++ = 't';
      return d;
    case '\n':
      *d++ = 'n';
      return d;
    case '\r':
      *d++ = 'r';
      return d;
    default:
      // Other control bytes would reach a terminal as escape sequences; JSON also gets the
      // bytes from 0x7f up as characters of their own.
      if (escapes == TEscapes::Json) {
        std::memcpy(d, "u00", 3);
        d += 3;
      } else {
        *d++ = 'x';
      }
      *d++ = kHex[c >> 4];
      *d++ = kHex[c & 15];
      return d;
  }
}

void WriteByte(TEscapes escapes, bool dropControls, unsigned char c, char*& d) {
  if (Plain(escapes, c))
    *d++ = static_cast<char>(c);
  else if (!(dropControls && c < 0x20))
    d = WriteEscape(escapes, c, d);
}

// The text goes through a buffer on the stack, so that the string grows once per few hundred
// bytes. Words without a byte to escape are copied whole; in the others, the plain stretches
// between the escapes are.
void AppendEscaped(TEscapes escapes, bool dropControls, std::string& out, std::string_view text) {
  constexpr size_t kWord = 8;
  constexpr size_t kMaxEscape = 6;
  // A word of escapes, and a whole word copied past the last of them.
  constexpr size_t kRoom = kWord * kMaxEscape + kWord;
  char buf[512];
  char* d = buf;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= static_cast<std::ptrdiff_t>(kWord); p += kWord) {
    if (static_cast<size_t>(d - buf) + kRoom > sizeof buf) {
      out.append(buf, d);
      d = buf;
    }
    uint64_t found = NotPlainBytes(escapes, LoadWord(p));
    // The word with room behind it, so that any stretch of it is copied as eight bytes.
    char word[2 * kWord] = {};
    std::memcpy(word, p, kWord);
    size_t from = 0;
    while (found) {
      const auto at = static_cast<size_t>(std::countr_zero(found)) / 8;
      std::memcpy(d, word + from, kWord);  // only at - from of them are kept
      d += at - from;
      WriteByte(escapes, dropControls, static_cast<unsigned char>(word[at]), d);
      from = at + 1;
      found &= found - 1;
    }
    std::memcpy(d, word + from, kWord);  // of them, kWord - from are kept
    d += kWord - from;
  }
  if (static_cast<size_t>(d - buf) + kRoom > sizeof buf) {
    out.append(buf, d);
    d = buf;
  }
  for (; p < end; ++p) WriteByte(escapes, dropControls, static_cast<unsigned char>(*p), d);
  out.append(buf, d);
}

}  // namespace

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedField(out, text);
  return out;
}

void AppendEscapedField(std::string& out, std::string_view text) {
  AppendEscaped(TEscapes::Field, false, out, text);
}

void AppendTextField(std::string& out, std::string_view text) {
  char buf[4];
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const char16_t c = Cp1252Char(b);
    if (c < 0x80) {
      char* end = buf;
      WriteByte(TEscapes::Field, false, b, end);
      out.append(buf, end);
    } else if (c < 0xA0) {
      char* end = WriteEscape(TEscapes::Field, b, buf);
      out.append(buf, end);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::string TextField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendTextField(out, text);
  return out;
}

size_t TextWidth(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

// The length of the well-formed UTF-8 sequence at p (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = *p;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string TerminalText(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  const auto* p = reinterpret_cast<const unsigned char*>(message.data());
  const auto* const end = p + message.size();
  char buf[4];
  while (p < end) {
    size_t keep = 0;
    if (*p >= 0x20 && *p < 0x7f) {
      keep = 1;
    } else if (*p == '\n') {
      keep = 1;
    } else if (*p >= 0x80) {
      keep = Utf8SequenceAt(p, end);
      if (keep == 2 && p[0] == 0xC2 && p[1] < 0xA0) keep = 0;  // U+0080..U+009F: C1 controls
    }
    if (keep) {
      out.append(reinterpret_cast<const char*>(p), keep);
      p += keep;
      continue;
    }
    // Every byte of a C1 sequence is escaped, so its second byte cannot act alone either.
    const size_t bytes = (*p == 0xC2 && end - p >= 2 && p[1] >= 0x80 && p[1] < 0xA0) ? 2 : 1;
    for (size_t i = 0; i < bytes; ++i, ++p) {
      buf[0] = '\\';
      buf[1] = 'x';
      buf[2] = "0123456789abcdef"[*p >> 4];
      buf[3] = "0123456789abcdef"[*p & 15];
      out.append(buf, 4);
    }
  }
  return out;
}

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  AppendJsonString(out, bytes);
  return out;
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped(TEscapes::Json, false, out, bytes);
  out += '"';
}

void AppendPrintableValue(TFormat format, std::string& out, std::string_view text) {
  if (format == TFormat::Text) {
    std::string printable;
    for (const char c : text)
      if (static_cast<unsigned char>(c) >= 0x20) printable += c;
    AppendTextField(out, printable);
    return;
  }
  if (format != TFormat::Jsonl) {
    AppendEscaped(TEscapes::Field, true, out, text);
    return;
  }
  out += '"';
  AppendEscaped(TEscapes::Json, true, out, text);
  out += '"';
}

void AppendRow(TFormat format, const TColumn* columns, const std::string_view* values, size_t count,
               std::string& out, bool closeObject) {
  if (format == TFormat::Jsonl && count == 0) {
    out += "{}";
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    switch (format) {
      case TFormat::Tsv:
        if (i) out += '\t';
        AppendEscapedField(out, values[i]);
        break;
      case TFormat::Text: {
        if (i) out += "  ";
        const size_t start = out.size();
        AppendTextField(out, values[i]);
        const size_t width = static_cast<size_t>(std::max(columns[i].Width, 0));
        const size_t shown = TextWidth(std::string_view(out).substr(start));
        if (!last && shown < width) out.append(width - shown, ' ');
        break;
      }
      case TFormat::Jsonl:
        out += i ? ',' : '{';
        AppendJsonString(out, columns[i].Key);
        out += ':';
        if (columns[i].Number)
          out += values[i];
        else
          AppendJsonString(out, values[i]);
        if (last && closeObject) out += '}';
        break;
    }
  }
}

std::string FormatRow(TFormat format, const std::vector<TColumn>& columns,
                      const std::vector<std::string>& values) {
  const size_t count = std::min(values.size(), columns.size());
  std::vector<std::string_view> views(values.begin(), values.begin() + static_cast<long>(count));
  std::string line;
  AppendRow(format, columns.data(), views.data(), count, line);
  return line;
}

}  // namespace tarn
