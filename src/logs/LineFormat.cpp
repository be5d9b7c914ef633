// Escaping and row layout of the three output forms. Every frame of a busy link passes here on
// its way to a log file, so texts are appended in runs of bytes that need no escape, found eight
// bytes at a time, and no value is copied on the way.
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

// Nonzero when some byte of x is below n (n <= 128). Exact for the word as a whole, which is
// all a run needs: the byte itself is found by the byte loop.
constexpr uint64_t AnyByteBelow(uint64_t x, uint8_t n) {
  return (x - kOnes * n) & ~x & kHighBits;
}
constexpr uint64_t AnyByteIs(uint64_t x, uint8_t c) {
  return AnyByteBelow(x ^ (kOnes * c), 1);
}

// The place of the first byte whose high bit is set in flags. The lowest flag of the tests above
// is exact (only bytes after a true find can be flagged falsely), and of their union too.
size_t FirstFlaggedByte(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(flags)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(flags)) / 8;
}

constexpr bool Plain(TEscapes escapes, unsigned char c) {
  if (c < 0x20 || c == '\\' || c == 0x7f) return false;
  return escapes == TEscapes::Field || (c != '"' && c < 0x80);
}

uint64_t AnyNotPlain(TEscapes escapes, uint64_t x) {
  uint64_t found = AnyByteBelow(x, 0x20) | AnyByteIs(x, '\\') | AnyByteIs(x, 0x7f);
  if (escapes == TEscapes::Json) found |= AnyByteIs(x, '"') | (x & kHighBits);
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

// The text goes through a buffer on the stack, so that the string grows once per few hundred
// bytes rather than once per run.
void AppendEscaped(TEscapes escapes, bool dropControls, std::string& out, std::string_view text) {
  constexpr size_t kWord = 8;
  constexpr size_t kMaxEscape = 6;
  char buf[512];
  char* d = buf;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (static_cast<size_t>(d - buf) + kWord * kMaxEscape > sizeof buf) {
      out.append(buf, d);
      d = buf;
    }
    if (end - p >= static_cast<std::ptrdiff_t>(kWord)) {
      uint64_t x;
      std::memcpy(&x, p, kWord);
      const uint64_t found = AnyNotPlain(escapes, x);
      // The word goes out whole; d then steps over the plain bytes before the first other one.
      std::memcpy(d, p, kWord);
      if (!found) {
        d += kWord;
        p += kWord;
        continue;
      }
      const size_t plain = FirstFlaggedByte(found);
      d += plain;
      p += plain;
    }
    const auto c = static_cast<unsigned char>(*p++);
    if (Plain(escapes, c))
      *d++ = static_cast<char>(c);
    else if (!(dropControls && c < 0x20))
      d = WriteEscape(escapes, c, d);
  }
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
               std::string& out) {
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
        if (last) out += '}';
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
