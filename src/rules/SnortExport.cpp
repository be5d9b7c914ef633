// The Snort export: the inverse of the import's option table. Every line is checked by importing
// it again, so a field that the import would read differently never passes unnoticed.
#include "rules/SnortExport.h"

#include "base/AtomicFile.h"
#include "rules/RulesetRecords.h"
#include "rules/SnortImport.h"

namespace tarn {
namespace {

// The import cuts options at ";" and lines at CR or LF, and trims blanks and control characters
// from the ends of an option.
bool BreaksOption(const std::string& text) {
  return text.find_first_of(";\r\n") != std::string::npos;
}

bool EndsTrimmed(const std::string& text) {
  return !text.empty() && static_cast<unsigned char>(text.back()) <= ' ';
}

// The import trims the ends of an option, so a text that ends in a blank loses it. A rule set file
// makes such texts by cutting longer ones; one that long comes back with a byte past the cut, which
// the file drops again. Empty when the text is too short for that.
std::string KeptThroughTheCut(const std::string& text, size_t kept) {
  if (!EndsTrimmed(text)) return text;
  return text.size() >= kept ? text + "." : std::string();
}

// Protocols without a word of their own: written as "ip" (protocol 0 as "IP") with ip_proto.
bool NeedsIpProto(uint8_t protocol) {
  return protocol != 1 && protocol != 4 && protocol != 6 && protocol != 17;
}

const char* ProtocolWord(uint8_t protocol) {
  switch (protocol) {
    case 0:
      // Any word the import does not know reads as 0; Snort takes "IP" as "ip", and the
      // ip_proto option below narrows it to protocol 0, which is what the rule tests.
      return "IP";
    case 1:
      return "icmp";
    case 4:
      return "ip";
    case 6:
      return "tcp";
    case 17:
      return "udp";
    default:
      // Any other protocol is an "ip" rule narrowed by ip_proto below.
      return "ip";
  }
}

const char* SegmentWord(uint8_t segment) {
  switch (segment) {
    case segAny:
      return "any";
    case segExternal:
      return "$EXTERNAL_NET";
    case segInternal:
      return "$HOME_NET";
    default:
      return nullptr;
  }
}

// The port notation that ParsePortText reads back to (mode, from, end); empty when none does.
std::string PortWord(uint8_t mode, int32_t from, int32_t end) {
  const std::string negation = mode >= 10 ? "!" : "";
  const int plain = mode >= 10 ? mode - 10 : mode;
  const std::string f = std::to_string(from);
  if (plain != 2 && end != 0) return {};
  switch (plain) {
    case 0:
      return from == 0 ? negation + "any" : std::string();
    case 1:
      return negation + f;
    case 2:
      return negation + f + ":" + std::to_string(end);
    case 3:
      return negation + ":" + f;
    case 4:
      return negation + f + ":";
    default:
      return {};
  }
}

// "kind,identifier" that the import turns into the address; empty when no kind does.
std::string ReferenceOption(const std::string& address) {
  for (const char* kind : {"bugtraq", "cve", "arachnids", "mcafee", "url"}) {
    const std::string prefix = SnortReferenceAddress(std::string(kind) + ",");
    if (address.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string value = std::string(kind) + "," + address.substr(prefix.size());
    if (SnortReferenceAddress(value) == address) return value;
  }
  return {};
}

TIdsRule WithoutAlertMode(TIdsRule rule) {
  rule.AlertMode = 0;
  return rule;
}

// A rule that holds nothing at all: the import leaves such a rule behind for a line it does not
// take, and "<>" is such a line. Snort reads it as the rule's real meaning: IP protocol 0.
bool IsBlankRule(const TIdsRule& rule) {
  return WithoutAlertMode(rule) == TIdsRule();
}

class TLineWriter {
 public:
  explicit TLineWriter(const TIdsRule& rule) : r_(rule) {}

  std::string Line(std::string& reason) {
    if (IsBlankRule(r_)) return "alert ip any any <> any any (ip_proto:0;)";
    const char* protocol = ProtocolWord(r_.Protocol);
    const char* source = SegmentWord(r_.Source);
    const char* dest = SegmentWord(r_.Dest);
    if (!source || !dest)
      return Refuse(reason, "its network segment is neither any, external nor internal");
    const std::string sourcePort = PortWord(r_.SourcePortmode, r_.SourcePortFrom, r_.SourcePortEnd);
    if (sourcePort.empty()) return Refuse(reason, PortReason("source", r_.SourcePortmode));
    const std::string destPort = PortWord(r_.DestPortmode, r_.DestPortFrom, r_.DestPortEnd);
    if (destPort.empty()) return Refuse(reason, PortReason("destination", r_.DestPortmode));

    std::string line = std::string("alert ") + protocol + " " + source + " " + sourcePort + " -> " +
                       dest + " " + destPort + " (";
    if (!Text(line, "msg:\"", r_.Msg, "\"", "message", reason)) return {};
    if (NeedsIpProto(r_.Protocol)) line += "ip_proto:" + std::to_string(r_.Protocol) + "; ";
    // A content beginning with a quote keeps it only behind a blank: the import drops the one
    // quote that follows the colon and the blank.
    const bool quoteFirst = !r_.Content.empty() && r_.Content[0] == '"';
    if (!Text(line, quoteFirst ? "content: \"" : "content:\"", r_.Content, "\"", "content", reason))
      return {};
    if (!Flag(line, "nocase", r_.Nocase, reason) || !Flag(line, "sameip", r_.Sameip, reason))
      return {};
    // The import drops a sign before the number, so a negative one needs another in front;
    // "=" says what the rule tests.
    if (r_.TTL < 0)
      line += "ttl:=" + std::to_string(r_.TTL) + "; ";
    else
      Number(line, "ttl", r_.TTL);
    Number(line, "seq", r_.Seq);
    Number(line, "ack", r_.Ack);
    Number(line, "offset", r_.Offset);
    Number(line, "depth", r_.Depth);
    const std::string classtype = KeptThroughTheCut(r_.Classtype, kClasstypeKept);
    if (classtype.empty() && !r_.Classtype.empty())
      return Refuse(reason, "its class type ends in a blank or a control character short of the " +
                                std::to_string(kClasstypeKept) + " bytes a rule set file keeps");
    if (!Text(line, "classtype:", classtype, "", "class type", reason)) return {};
    Number(line, "sid", r_.Sid);
    if (!r_.Reference.empty()) {
      const std::string reference = KeptThroughTheCut(r_.Reference, kReferenceKept);
      if (reference.empty())
        return Refuse(reason,
                      "its reference address ends in a blank or a control character short of the " +
                          std::to_string(kReferenceKept) + " bytes a rule set file keeps");
      const std::string value = ReferenceOption(reference);
      if (value.empty())
        return Refuse(reason,
                      "its reference address is no catalogue entry and no lower-case http address");
      if (!Text(line, "reference:", value, "", "reference", reason)) return {};
    }
    line += ")";
    return line;
  }

 private:
  static std::string Refuse(std::string& reason, const std::string& why) {
    reason = why;
    return {};
  }

  static std::string PortReason(const char* which, uint8_t mode) {
    return std::string("its ") + which + " port test (mode " + std::to_string(mode) +
           ") has no Snort port notation";
  }

  static bool Text(std::string& line, const char* opening, const std::string& value,
                   const char* closing, const char* what, std::string& reason) {
    if (value.empty()) return true;
    if (BreaksOption(value)) {
      reason = std::string("its ") + what + " holds a \";\" or a line break";
      return false;
    }
    line += opening + value + closing + "; ";
    return true;
  }

  static bool Flag(std::string& line, const char* name, uint8_t value, std::string& reason) {
    if (value > 1) {
      reason = std::string("its ") + name + " mark is " + std::to_string(value) + ", not 0 or 1";
      return false;
    }
    if (value == 1) line += std::string(name) + "; ";
    return true;
  }

  static void Number(std::string& line, const char* name, int32_t value) {
    if (value != 0) line += std::string(name) + ":" + std::to_string(value) + "; ";
  }

  const TIdsRule& r_;
};

// Comment lines hold one line each.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

std::string SnortRuleLine(const TIdsRule& rule, std::string& reason) {
  reason.clear();
  std::string line = TLineWriter(rule).Line(reason);
  if (line.empty()) return line;
  // The import is the judge: what it reads from the line, once in a rule set file, must be the
  // rule as that file keeps it.
  TIdsRuleset check;
  try {
    ImportSnortRulesText(check, line);
  } catch (const std::exception&) {
    check.Rules.Clear();
  }
  if (check.Rules.Count() != 1 ||
      StoredRule(check.Rules[0]) != StoredRule(WithoutAlertMode(rule))) {
    reason = "its fields would not read back as they are";
    return {};
  }
  return line;
}

TSnortExport ExportSnortRulesText(const TIdsRuleset& set) {
  TSnortExport out;
  if (!set.Rulesetname.empty()) out.Text += "# Rule set: " + OneLine(set.Rulesetname) + "\n";
  if (!set.Rulesetdescription.empty()) out.Text += "# " + OneLine(set.Rulesetdescription) + "\n";
  for (int i = 0; i < set.Rules.Count(); ++i) {
    const TIdsRule& rule = set.Rules[i];
    std::string reason;
    const std::string line = SnortRuleLine(rule, reason);
    if (line.empty()) {
      out.Text += "# rule " + std::to_string(i) + " not written as a rule: " + reason + "\n";
      ++out.Commented;
      continue;
    }
    out.Text += line + "\n";
    ++out.Written;
    if (rule.AlertMode != 0) ++out.AlertModesLost;
  }
  return out;
}

TSnortExport ExportSnortRules(const TIdsRuleset& set, const std::string& path) {
  TSnortExport out = ExportSnortRulesText(set);
  WriteFileAtomically(path, out.Text);
  return out;
}

std::string SnortExportSummary(const TSnortExport& result) {
  std::string text = std::to_string(result.Written) + " rules written";
  if (result.Commented > 0)
    text += "; " + std::to_string(result.Commented) +
            " written as comments, as Snort syntax cannot hold them";
  if (result.AlertModesLost > 0)
    text += "; " + std::to_string(result.AlertModesLost) +
            " without their alert mode, which Snort syntax does not carry";
  return text;
}

}  // namespace tarn
