// Escaping and row layout of the three output forms. Every frame of a busy link passes here on
// its way to a log file, so texts are escaped eight bytes at a time, and no value is copied on
// the way.
#include "logs/LineFormat.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
        AppendEscapedField(out, values[i]);
        const size_t width = static_cast<size_t>(std::max(columns[i].Width, 0));
        if (!last && out.size() - start < width) out.append(width - (out.size() - start), ' ');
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
