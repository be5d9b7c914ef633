// A strict reader of one flat JSON object (string, number, true/false/null members), as the log
// lines and syslog bodies hold: whether a text is such an object, and its members. Strings are
// given back with their escapes undone, each \u00XX as the byte XX.
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::test {

class TJsonObject {
 public:
  // Nullopt unless text is exactly one object.
  static std::optional<std::map<std::string, std::string>> Parse(std::string_view text) {
    TJsonObject p(text);
    std::map<std::string, std::string> members;
    if (!p.Take('{')) return std::nullopt;
    // An empty object such as "{}" gives an empty map, but only when nothing other than blanks
    // follows the closing brace.
    if (p.Take('}')) return p.AtEnd() ? std::optional(members) : std::nullopt;
    for (;;) {
      std::string key, value;
      // A repeated key rejects the whole text rather than overwriting it. A nested object or array
      // also fails here, because Value does not accept '{' or '['.
      if (!p.String(key) || !p.Take(':') || !p.Value(value) || members.count(key))
        return std::nullopt;
      members[key] = value;
      if (p.Take(',')) continue;
      if (!p.Take('}')) return std::nullopt;
      // Trailing text after the final brace, as in {"a":1} x, makes the whole parse fail.
      return p.AtEnd() ? std::optional(members) : std::nullopt;
    }
  }

 private:
  explicit TJsonObject(std::string_view text) : s_(text) {}
  // Only spaces and tabs are skipped, so a newline or carriage return outside a string makes Parse
  // return nullopt.
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return at_ == s_.size();
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Fails on a missing closing quote, a raw control byte below 0x20, or an escape letter outside
  // the listed set.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > s_.size()) return false;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = Hex(s_[at_++]);
            if (h < 0) return false;
            v = v * 16 + h;
          }
          if (v > 0xff) return false;  // the lines write bytes only
          out += static_cast<char>(v);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // A value other than a string is handed back as its raw text, such as "true" or "-1.5e+3".
  bool Value(std::string& out) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == '"') return String(out);
    const size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) ||
                               s_[at_] == '-' || s_[at_] == '.' || s_[at_] == '+'))
      ++at_;
    out = std::string(s_.substr(start, at_ - start));
    if (out == "true" || out == "false" || out == "null") return true;
    // An empty token means the value is missing, as in {"a":}.
    if (out.empty()) return false;
    for (const char c : out)
      if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != 'e' &&
          c != 'E' && c != '+')
        return false;
    return true;
  }

  // A view into the caller's text, so that text must stay alive while Parse runs.
  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace tarn::test
