// Rule model operations: empty-rule removal and the port text notation.
#include "rules/AIds.h"

#include <charconv>

namespace tarn {

bool IsEmptyRule(const TIdsRule& rule) {
  // Every field the matcher reads, at the value with which it tests nothing: what the import
  // leaves for a line that is not an alert rule. A rule with only its addresses, ports, protocol
  // or sameip set still selects frames (flag-only scan rules are such), so it stays. Offset,
  // depth and case folding only shape a content test; message, sid, class, reference and alert
  // mode are never matched.
  return rule.Source == segAny && rule.Dest == segAny && rule.SourcePortmode == 0 &&
         rule.DestPortmode == 0 && rule.Protocol == 0 && rule.TTL == 0 && rule.Seq == 0 &&
         rule.Ack == 0 && rule.Content.empty() && rule.Sameip != 1;
}

int DeleteEmptyRules(TIdsRuleset& set) {
  int i = 0;
  int removed = 0;
  while (i < set.Rules.Count()) {
    if (IsEmptyRule(set.Rules[i])) {
      set.Rules.Delete(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

int32_t StrToInt(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Leading blanks are passed over, as the platform's integer conversion does ("sid: 1001").
  while (first != last && *first == ' ') ++first;
  if (first != last && *first == '+') ++first;
  int32_t value = 0;
  if (first == last || *first == '+') throw EConvertError("'" + text + "' is not a valid integer value");
  auto [ptr, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc() || ptr != last)
    throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

TPortTest ParsePortText(const std::string& input) {
  std::string text = input;
  int negation = 0;
  if (!text.empty() && text[0] == '!') {
    text.erase(0, 1);
    negation = 10;
  }
  TPortTest t;
  if (text != "any") {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
      t.Mode = 1;
      t.From = StrToInt(text);
    } else if (colon == 0) {
      t.Mode = 3;
      t.From = StrToInt(text.substr(1));
    } else if (colon == text.size() - 1) {
      t.Mode = 4;
      t.From = StrToInt(text.substr(0, colon));
    } else {
      t.Mode = 2;
      t.From = StrToInt(text.substr(0, colon));
      t.End = StrToInt(text.substr(colon + 1));
    }
  }
  t.Mode = static_cast<uint8_t>(t.Mode + negation);
  return t;
}

std::string FormatPortText(int mode, int32_t from, int32_t end) {
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping copy.
  std::string text;
  if (mode > 9) {
    text = "NOT ";
    mode -= 10;
  }
  if (mode < 1 || mode > 4) return text + "any";
  if (mode == 3) text += ':';
  text += std::to_string(from);
  if (mode == 2 || mode == 4) text += ':';
  if (mode == 2) text += std::to_string(end);
  return text;
}

}  // namespace tarn
