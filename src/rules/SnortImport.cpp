// The Snort rule import: trimmed lines, blank-separated head words, ";"-separated options, and an
// option table tried in a fixed order. Positions in the option texts are 1-based, as in the
// documented syntax of each option.
#include "rules/SnortImport.h"

#include <string_view>
#include <vector>

#include "rules/TextFile.h"

namespace tarn {
namespace {

// Every byte up to and including the blank counts as trimmed, so control characters and NUL count
// too. The unsigned cast keeps bytes from 0x80 up out of the test, whatever the signedness of
// char.
bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view s) {
  size_t first = 0, last = s.size();
  while (first < last && IsTrimmed(s[first])) ++first;
  while (last > first && IsTrimmed(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

// Only ASCII A to Z change, so bytes of other code pages pass through as they are.
std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Pieces before each separator; the text after the last one is dropped.
std::vector<std::string> TerminatedSplit(std::string_view text, char separator) {
  // The search restarts at the front of the shortened view each time. Example: "a;b;)" gives "a"
  // and "b". Two separators in a row give an empty piece, so a run of blanks in a head gives empty
  // words that shift the later word positions.
  std::vector<std::string> pieces;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  return pieces;
}

// count characters from the 1-based position; an empty text when the position lies beyond the
// end or count is not positive.
std::string Copy(const std::string& s, long position, long count) {
  // A position below 1 reads from the start. substr itself shortens a count that runs past the
  // end, so Copy("abc", 2, 10) is "bc".
  if (position < 1) position = 1;
  const auto start = static_cast<size_t>(position - 1);
  if (count <= 0 || start >= s.size()) return {};
  return s.substr(start, static_cast<size_t>(count));
}

std::string From(const std::string& s, long position) {
  // The count is the whole length, which always reaches the end from any position.
  return Copy(s, position, static_cast<long>(s.size()));
}

// The first n characters, lowered and trimmed, so "SID:5" and "sid:5" both give "sid" for n = 3.
// This is a prefix match: any option that starts with a key's letters is taken as that option.
std::string Key(const std::string& opt, long n) {
  return Trim(LowerCase(Copy(opt, 1, n)));
}

const std::string& Word(const std::vector<std::string>& words, size_t i) {
  // A head with fewer words than asked throws with the missing index, and that ends the import of
  // the whole file.
  if (i >= words.size()) throw EListError(static_cast<long>(i));
  return words[i];
}

uint8_t ProtocolNumber(const std::string& word) {
  if (word == "tcp") return 6;
  if (word == "udp") return 17;
  if (word == "icmp") return 1;
  if (word == "ip") return 4;
  // An unknown protocol word reads as 0, which IpProto treats the same as "ip".
  return 0;
}

uint8_t Segment(const std::string& word) {
  if (word == "$EXTERNAL_NET") return segExternal;
  if (word == "$HOME_NET") return segInternal;
  // Every other word, "any" or an address alike, reads as any segment.
  return segAny;
}

TPortTest PortTest(const std::string& word) {
  // The two variables read as fixed port texts. Any other word, "any" included, goes to
  // ParsePortText as written.
  if (word == "$HTTP_PORTS") return ParsePortText("80:81");
  if (word == "$SHELLCODE_PORTS") return ParsePortText("!80");
  return ParsePortText(word);
}

class TLineImporter {
 public:
  // The importer only fills the rule it is given. That rule is already in the set, so a line that
  // throws leaves it partly filled.
  TLineImporter(TIdsRule& rule, const TImportWarningFn& warn) : r_(rule), warn_(warn) {}

  void Import(const std::string& line) {
    // Without "(" the head is empty, so Word(words, 0) throws. The options start after the first
    // "(", and everything after it, ")" included, is split below.
    const size_t paren = line.find('(');
    const std::string head = paren == std::string::npos ? std::string() : line.substr(0, paren);
    const std::string options = paren == std::string::npos ? line : line.substr(paren + 1);
    // Only words ended by a blank count: "alert tcp any any -> any 80 (" gives seven words, the
    // last one ended by the blank before "(".
    const auto words = TerminatedSplit(head, ' ');
    // A line that is not an "alert" rule with "->" as its fifth word stays the empty rule that was
    // added for it.
    if (Word(words, 0) != "alert" || Word(words, 4) != "->") return;

    r_.Protocol = ProtocolNumber(Word(words, 1));
    r_.Source = Segment(Word(words, 2));
    r_.Dest = Segment(Word(words, 5));
    const TPortTest source = PortTest(Word(words, 3));
    r_.SourcePortmode = source.Mode;
    r_.SourcePortFrom = source.From;
    r_.SourcePortEnd = source.End;
    const TPortTest dest = PortTest(Word(words, 6));
    r_.DestPortmode = dest.Mode;
    r_.DestPortFrom = dest.From;
    r_.DestPortEnd = dest.End;
    // Both flags start cleared, so only the options found below set them.
    r_.Nocase = 0;
    r_.Sameip = 0;
    // The piece after the last ";", normally ")", is dropped. Each piece is trimmed before the
    // option table looks at it.
    for (const auto& piece : TerminatedSplit(options, ';')) Option(Trim(piece));
  }

 private:
  void Warn(const std::string& message) const {
    if (warn_) warn_(message);
  }

  // An exact protocol number narrows an "ip" rule (or one of a protocol word not known, as the
  // export writes protocol 0) to that protocol, which is the rule's protocol test; a range, a
  // negation or a protocol name is not read, and the rule keeps its word's protocol.
  void IpProto(const std::string& value) {
    // Example: "ip_proto:17" on an "ip" rule sets protocol 17; on a "tcp" rule nothing changes.
    if (r_.Protocol != 4 && r_.Protocol != 0) return;
    // At most three digits are taken, so stoi cannot overflow, and 256 to 999 are passed over by
    // the test below.
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != value.npos)
      return;
    const int n = std::stoi(value);
    if (n <= 255) r_.Protocol = static_cast<uint8_t>(n);
  }

  int32_t OptionNumber(const std::string& value, const std::string& opt) const {
    // An empty value reads as -1. A text that is not an integer throws from StrToInt and stops the
    // import. The warning quotes the whole option.
    const int32_t n = value.empty() ? -1 : StrToInt(value);
    if (n == -1) Warn("ERROR at " + opt);
    return n;
  }

  void Option(const std::string& opt) {
    const long len = static_cast<long>(opt.size());
    // The tests run in this order and the first match wins. Each key is a prefix, so an option
    // such as "msgx:..." is still read as msg.
    if (Key(opt, 3) == "msg") {
      // Position 6 is just past the opening quote, and the count drops one character at the end.
      // Example: msg:"Hi" (8 characters) gives Copy(opt, 6, 2), which is Hi.
      r_.Msg = Copy(opt, 6, len - 6);
    } else if (Key(opt, 7) == "content") {
      // content:"ab" gives Copy(opt, 10, 2), which is ab. With a blank after the colon, content:
      // "ab" has its quote at position 10; the quote is taken in and removed below.
      r_.Content = Copy(opt, 10, len - 10);
      if (r_.Content.empty())
        Warn("Error: Rulefile does not match content size. (Message: " + r_.Msg + ")");
      else if (r_.Content[0] == '"')
        r_.Content.erase(0, 1);
    } else if (opt == "nocase") {
      // nocase must match exactly, with nothing after it.
      r_.Nocase = 1;
    } else if (opt == "sameip") {
      // sameip must match exactly, with nothing after it.
      r_.Sameip = 1;
    } else if (Key(opt, 3) == "sid") {
      r_.Sid = OptionNumber(From(opt, 5), opt);
    } else if (Key(opt, 3) == "ttl") {
      std::string value = From(opt, 5);
      // One leading comparison sign is dropped, so "ttl:>5" reads as 5. A value that is still not
      // an integer throws.
      if (!value.empty() && !(value[0] >= '0' && value[0] <= '9')) value.erase(0, 1);
      r_.TTL = StrToInt(value);
    } else if (Key(opt, 9) == "classtype") {
      // The rest of the option is kept as written, quotes and blanks included.
      r_.Classtype = From(opt, 11);
    } else if (Key(opt, 3) == "seq") {
      r_.Seq = OptionNumber(Trim(From(opt, 5)), opt);
    } else if (Key(opt, 3) == "ack") {
      r_.Ack = OptionNumber(Trim(From(opt, 5)), opt);
    } else if (Key(opt, 6) == "offset") {
      r_.Offset = OptionNumber(Trim(From(opt, 8)), opt);
    } else if (Key(opt, 5) == "depth") {
      r_.Depth = OptionNumber(Trim(From(opt, 7)), opt);
    } else if (Key(opt, 9) == "reference") {
      // Stored as the web address made from "kind,identifier", not as the option text.
      r_.Reference = SnortReferenceAddress(From(opt, 11));
    } else if (Key(opt, 9) == "ip_proto:") {
      IpProto(Trim(From(opt, 10)));
    }
  }

  TIdsRule& r_;
  const TImportWarningFn& warn_;
};

}  // namespace

ESnortImportError::ESnortImportError(int lineNumber, const std::string& lineText,
                                     const std::string& reason)
    : std::runtime_error("Line " + std::to_string(lineNumber) + ": " + reason + ": " + lineText),
      lineNumber_(lineNumber),
      lineText_(lineText),
      reason_(reason) {}

std::string SnortReferenceAddress(const std::string& value) {
  // Only the first comma splits, so any further commas stay in the identifier. Both parts are
  // lowered, the identifier too. Example: "CVE,2001-0001" gives the lookup address ending in
  // name=2001-0001.
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return {};
  const std::string kind = LowerCase(value.substr(0, comma));
  const std::string id = LowerCase(value.substr(comma + 1));
  // The lookup page of each catalogue; anything else is taken as a web address.
  if (kind == "bugtraq") return "https://www.securityfocus.com/bid/" + id;
  if (kind == "cve") return "https://cve.mitre.org/cgi-bin/cvename.cgi?name=" + id;
  if (kind == "arachnids") return "https://www.whitehats.com/info/IDS" + id;
  if (kind == "mcafee") return "https://vil.nai.com/vil/content/v_" + id;
  return "http://" + id;
}

void ImportSnortRulesText(TIdsRuleset& set, const std::string& text, const TImportWarningFn& warn,
                          const TImportProgressFn& progress) {
  const std::vector<std::string> lines = SplitTextLines(text);
  const int lineCount = static_cast<int>(lines.size());
  // Often enough for a progress bar to move, rarely enough to cost nothing beside the import.
  constexpr size_t kProgressEvery = 256;
  // The rules are cleared before the first line is read, so a failing line leaves only the rules
  // made up to it.
  set.Rules.Clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (progress && i % kProgressEvery == 0) progress(static_cast<int>(i), lineCount);
    const std::string line = Trim(lines[i]);
    // Blank lines and "#" comments make no rule. Every other line makes one, even a line the
    // importer then ignores.
    if (line.empty() || line[0] == '#') continue;
    TIdsRule& rule = set.Rules.Add();
    try {
      TLineImporter(rule, warn).Import(line);
    } catch (const std::out_of_range& e) {
      // Reported with the 1-based line number and the line as read, before trimming.
      throw ESnortImportError(static_cast<int>(i + 1), lines[i], e.what());
    } catch (const EConvertError& e) {
      throw ESnortImportError(static_cast<int>(i + 1), lines[i], e.what());
    }
  }
  if (progress) progress(lineCount, lineCount);
}

std::vector<int> SnortRuleLineNumbers(const std::string& text) {
  const std::vector<std::string> lines = SplitTextLines(text);
  std::vector<int> numbers;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    // Uses the same test as the import. Example: the lines "# c", "" and "alert ..." give [3].
    if (!line.empty() && line[0] != '#') numbers.push_back(static_cast<int>(i + 1));
  }
  return numbers;
}

void ImportSnortRules(TIdsRuleset& set, const std::string& path, const TImportWarningFn& warn,
                      const TImportProgressFn& progress) {
  // The whole file is read before the rules are cleared, so a file that cannot be read leaves them
  // as they were.
  ImportSnortRulesText(set, ReadWholeFile(path), warn, progress);
}

}  // namespace tarn
