// Escaping and row layout of the three output forms.
#include "logs/LineFormat.h"

#include <cstdio>

namespace tarn {

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedField(out, text);
  return out;
}

void AppendEscapedField(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        // Other control bytes would reach a terminal as escape sequences.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out += c;
        }
      }
    }
  }
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string FormatRow(TFormat format, const std::vector<TColumn>& columns,
                      const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
    const bool last = i + 1 == values.size();
    switch (format) {
      case TFormat::Tsv:
        if (i) line += '\t';
        line += EscapeField(values[i]);
        break;
      case TFormat::Text: {
        if (i) line += "  ";
        const std::string v = EscapeField(values[i]);
        line += v;
        if (!last && static_cast<int>(v.size()) < columns[i].Width) {
          line.append(static_cast<size_t>(columns[i].Width) - v.size(), ' ');
        }
        break;
      }
      case TFormat::Jsonl:
        line += i ? "," : "{";
        line += JsonString(columns[i].Key);
        line += ':';
        line += columns[i].Number ? values[i] : JsonString(values[i]);
        if (last) line += '}';
        break;
    }
  }
  if (format == TFormat::Jsonl && values.empty()) line = "{}";
  return line;
}

}  // namespace tarn
