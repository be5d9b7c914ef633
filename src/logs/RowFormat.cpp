// Escaping and row layout of the written forms.
#include "logs/RowFormat.h"

#include <cstdio>

#include "logs/IdsLogRow.h"

namespace tarn {
namespace {

// The IDS log row: the tab-separated order, and the text form with the message last.
const std::vector<TColumn> kAlertColumns = {
    {"date", 10, false},   {"time", 8, false},   {"source", 15, false}, {"dest", 15, false},
    {"message", 0, false}, {"ruleset", 0, true}, {"rule", 0, true},     {"alertMode", 0, true}};
// Used only for TRowFormat::Text. The widths 3, 5 and 3 keep the numeric columns aligned ahead of
// the unpadded message.
const std::vector<TColumn> kAlertTextColumns = {
    {"date", 10, false},  {"time", 8, false}, {"source", 15, false},  {"dest", 15, false},
    {"ruleset", 3, true}, {"rule", 5, true},  {"alertMode", 3, true}, {"message", 0, false}};

}  // namespace

// The output grows only through escapes. For example, the three bytes a, tab, b become the four
// bytes a, backslash, t, b.
std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
        // ESC (0x1b) becomes the four characters \x1b, and DEL is treated as a control byte too.
        // buf holds those four characters plus the terminator.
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
  return out;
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

// Stops at the shorter of values and columns. last is taken from values, so the final value is
// never padded and is the one that closes the JSON object.
std::string FormatRow(TRowFormat format, const std::vector<TColumn>& columns,
                      const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
    const bool last = i + 1 == values.size();
    switch (format) {
      case TRowFormat::Tsv:
        if (i) line += '\t';
        line += EscapeField(values[i]);
        break;
      case TRowFormat::Text: {
        if (i) line += "  ";
        const std::string v = EscapeField(values[i]);
        line += v;
        if (!last && static_cast<int>(v.size()) < columns[i].Width) {
          line.append(static_cast<size_t>(columns[i].Width) - v.size(), ' ');
        }
        break;
      }
      case TRowFormat::Jsonl:
        line += i ? "," : "{";
        line += JsonString(columns[i].Key);
        line += ':';
        // Number columns are copied without quotes or escaping, so their value must already be
        // valid JSON number text.
        line += columns[i].Number ? values[i] : JsonString(values[i]);
        if (last) line += '}';
        break;
    }
  }
  // With no values the loop never runs, so JSON gets an empty object instead of an empty line.
  if (format == TRowFormat::Jsonl && values.empty()) line = "{}";
  return line;
}

// Refills values in place: resize keeps the existing strings and their capacity from call to call.
// The slot order mirrors the two column tables.
std::string FormatIdsLogRow(TRowFormat format, const TIdsLogRow& row, const std::string& date,
                            const std::string& time, std::vector<std::string>& values) {
  std::vector<std::string>& v = values;
  v.resize(8);
  const bool text = format == TRowFormat::Text;
  v[0] = date;
  v[1] = time;
  v[2] = row.SourceText();
  v[3] = row.DestText();
  v[text ? 7 : 4] = row.MsgText();
  v[text ? 4 : 5] = row.RulesetText();
  v[text ? 5 : 6] = row.RuleText();
  v[text ? 6 : 7] = std::to_string(row.AlertMode);
  return FormatRow(format, text ? kAlertTextColumns : kAlertColumns, v);
}

}  // namespace tarn
