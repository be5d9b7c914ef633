// The written forms of rows: "text" (aligned columns for reading), "tsv" (tab-separated, with
// backslash, tab, newline and carriage return written as \\, \t, \n, \r and the other control
// bytes, 0x00-0x1f and 0x7f, as \xNN) and "jsonl" (one JSON object per line; every byte of a
// text is one character U+0000..U+00FF, so bytes that are no UTF-8 survive and can be recovered
// exactly). `tarn scan` prints in them and the IDS log window exports in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct TIdsLogRow;

enum class TRowFormat { Text, Tsv, Jsonl };

// Backslash, tab, newline and carriage return as two-character escapes, other control bytes as
// \xNN (lower-case hex), so nothing reaches a terminal as an escape sequence; other bytes
// unchanged.
std::string EscapeField(std::string_view text);
// A quoted JSON string of the bytes.
std::string JsonString(std::string_view bytes);

struct TColumn {
  const char* Key;  // the JSON member name
  int Width;        // text form: padded to this many bytes (not the last column)
  bool Number;      // JSON: written as a number
};

// One output line (without its newline). In the text form the escaped values are padded to the
// column widths and joined by two blanks.
std::string FormatRow(TRowFormat format, const std::vector<TColumn>& columns,
                      const std::vector<std::string>& values);

// One IDS log row as a line without its newline: date, time, source, destination, message, rule
// set position, rule position, alert mode; the text form puts the message last. date and time
// are the row's texts, given so that rows of one second need not look up local time each.
// values: scratch whose buffers are kept from row to row.
std::string FormatIdsLogRow(TRowFormat format, const TIdsLogRow& row, const std::string& date,
                            const std::string& time, std::vector<std::string>& values);

}  // namespace tarn
