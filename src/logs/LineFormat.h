// The line forms of `tarn scan` and of the log files: "text" (aligned columns for reading, each
// byte shown as its Windows-1252 character in UTF-8, with control characters escaped), "tsv"
// (tab-separated, with backslash, tab, newline and carriage return written as \\, \t, \n, \r
// and the other control bytes, 0x00-0x1f and 0x7f, as \xNN) and "jsonl" (one JSON object per
// line; every byte of a text is one character U+0000..U+00FF, so bytes that are no UTF-8 survive
// and can be recovered exactly).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class TFormat { Text, Tsv, Jsonl };

// Backslash, tab, newline and carriage return as two-character escapes, other control bytes as
// \xNN (lower-case hex), so nothing reaches a terminal as an escape sequence; other bytes
// unchanged.
std::string EscapeField(std::string_view text);
// The same, appended to out.
void AppendEscapedField(std::string& out, std::string_view text);
// The text form of a value: each byte as its Windows-1252 character, written in UTF-8, so that a
// terminal shows what the windows show; backslash, tab, newline and carriage return escaped as in
// EscapeField, and the other control characters (0x00-0x1f, 0x7f and the bytes the code page leaves
// to C1 controls) as \xNN of the byte.
std::string TextField(std::string_view text);
void AppendTextField(std::string& out, std::string_view text);
// The characters a UTF-8 text shows as (its bytes that begin a character), for aligning columns.
size_t TextWidth(std::string_view utf8);
// A diagnostic for a terminal: control bytes (but line breaks) as \xNN, and so are bytes from 0x80
// up that are not part of well-formed UTF-8 and UTF-8 sequences of C1 controls, which a terminal
// could take for an escape. Backslashes and other UTF-8 text (file names, mostly) stay as they are,
// so a message whose values were escaped before passes unchanged.
std::string TerminalText(std::string_view message);

// A quoted JSON string of the bytes.
std::string JsonString(std::string_view bytes);
void AppendJsonString(std::string& out, std::string_view bytes);
// The field (tsv, text) or JSON string (jsonl) of the text without its bytes below 32, as
// EscapeField(PrintableText(text)), TextField(PrintableText(text)) and
// JsonString(PrintableText(text)) give it.
void AppendPrintableValue(TFormat format, std::string& out, std::string_view text);

struct TColumn {
  const char* Key;  // the JSON member name
  int Width;        // text form: padded to this many bytes (not the last column)
  bool Number;      // JSON: written as a number
};

// One output line (without its newline). In the text form the escaped values are padded to the
// column widths and joined by two blanks.
std::string FormatRow(TFormat format, const std::vector<TColumn>& columns,
                      const std::vector<std::string>& values);
// The same line appended to out; count values, one per column. closeObject false: a JSON line's
// object is left open for more members.
void AppendRow(TFormat format, const TColumn* columns, const std::string_view* values, size_t count,
               std::string& out, bool closeObject = true);

}  // namespace tarn
