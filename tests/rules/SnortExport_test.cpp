// The Snort export read back by the import: real rule files survive import, export and import
// field for field; every port form, text and reference kind the notation holds comes back; every
// rule the import makes comes back through a rule set file as that file keeps it; what the
// notation cannot hold becomes a counted comment line naming the reason.
#include "rules/SnortExport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>

#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

TIdsRuleset Reimported(const std::string& text) {
  TIdsRuleset set;
  ImportSnortRulesText(set, text);
  return set;
}

void ExpectSameRules(const TIdsRuleset& a, const TIdsRuleset& b) {
  ASSERT_EQ(a.Rules.Count(), b.Rules.Count());
  for (int i = 0; i < a.Rules.Count(); ++i) EXPECT_TRUE(a.Rules[i] == b.Rules[i]) << "rule " << i;
}

TEST(SnortExportRoundTrip, RealRuleFilesComeBackFieldForField) {
  const std::filesystem::path dir = std::filesystem::path(TARN_SHARED_TESTDATA) / "rules";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "shared rule files not found at " << dir;
  test::TTempDir tmp;
  // The files of the shared data whose import runs to the end; each exercises other options.
  for (const char* name :
       {"shellcode.rules", "attack-responses.rules", "bad-traffic.rules", "scan.rules"}) {
    SCOPED_TRACE(name);
    TIdsRuleset first;
    ImportSnortRules(first, (dir / name).string());
    ASSERT_GT(first.Rules.Count(), 0);
    const std::string exported = tmp.File(std::string(name) + ".out");
    const TSnortExport result = ExportSnortRules(first, exported);
    EXPECT_EQ(result.Written, first.Rules.Count());
    EXPECT_EQ(result.Commented, 0) << result.Text;
    TIdsRuleset second;
    ImportSnortRules(second, exported);
    ExpectSameRules(first, second);
  }
}

TIdsRule Rule(void (*fill)(TIdsRule&)) {
  TIdsRule r;
  r.Protocol = 6;
  r.Msg = "probe";
  fill(r);
  return r;
}

TEST(SnortExport, EveryFormTheNotationHoldsReadsBack) {
  const std::vector<TIdsRule> rules = {
      Rule([](TIdsRule& r) { r.SourcePortmode = 1, r.SourcePortFrom = 80; }),
      Rule([](TIdsRule& r) { r.DestPortmode = 2, r.DestPortFrom = 80, r.DestPortEnd = 81; }),
      Rule([](TIdsRule& r) { r.SourcePortmode = 3, r.SourcePortFrom = 1024; }),
      Rule([](TIdsRule& r) { r.DestPortmode = 4, r.DestPortFrom = 1024; }),
      Rule([](TIdsRule& r) { r.SourcePortmode = 10; }),
      Rule([](TIdsRule& r) { r.DestPortmode = 11, r.DestPortFrom = 80; }),
      Rule([](TIdsRule& r) { r.DestPortmode = 12, r.DestPortFrom = -5, r.DestPortEnd = 7; }),
      Rule([](TIdsRule& r) { r.SourcePortmode = 13, r.SourcePortFrom = 21; }),
      Rule([](TIdsRule& r) { r.SourcePortmode = 14, r.SourcePortFrom = 6000; }),
      Rule([](TIdsRule& r) { r.Source = segExternal, r.Dest = segInternal, r.Protocol = 17; }),
      Rule([](TIdsRule& r) { r.Protocol = 1, r.TTL = 220, r.Seq = -1, r.Ack = 7; }),
      Rule([](TIdsRule& r) { r.Protocol = 0, r.DestPortmode = 1, r.DestPortFrom = 80; }),
      Rule([](TIdsRule& r) { r.Protocol = 0, r.Msg.clear(), r.Sid = 5; }),
      Rule([](TIdsRule& r) { r.TTL = -5; }), Rule([](TIdsRule& r) { r.TTL = INT_MIN; }),
      Rule([](TIdsRule& r) { r.Protocol = 4, r.Sameip = 1, r.Sid = -1; }),
      // Protocols without a word: "ip" narrowed by ip_proto.
      Rule([](TIdsRule& r) { r.Protocol = 2; }),
      Rule([](TIdsRule& r) { r.Protocol = 255, r.DestPortmode = 1, r.DestPortFrom = 9; }),
      Rule([](TIdsRule& r) { r.Content = "|90 90|", r.Nocase = 1, r.Offset = 3, r.Depth = 9; }),
      Rule([](TIdsRule& r) { r.Content = "\"quoted\" start"; }),
      Rule([](TIdsRule& r) { r.Msg = " say \"hi\" (twice) \xE9 "; }),
      Rule([](TIdsRule& r) { r.Msg.clear(), r.Classtype = "attempted-admin"; }),
      Rule([](TIdsRule& r) { r.Reference = SnortReferenceAddress("cve,CAN-2002-0392"); }),
      Rule([](TIdsRule& r) { r.Reference = SnortReferenceAddress("bugtraq,5356"); }),
      Rule([](TIdsRule& r) { r.Reference = SnortReferenceAddress("arachnids,1"); }),
      Rule([](TIdsRule& r) { r.Reference = SnortReferenceAddress("mcafee,98574"); }),
      Rule([](TIdsRule& r) { r.Reference = "http://example.com/a,b"; }),
      TIdsRule(),  // the empty rule a "<>" line leaves behind
  };
  for (const TIdsRule& rule : rules) {
    std::string reason;
    const std::string line = SnortRuleLine(rule, reason);
    SCOPED_TRACE(line);
    ASSERT_FALSE(line.empty()) << reason;
    const TIdsRuleset back = Reimported(line);
    ASSERT_EQ(back.Rules.Count(), 1);
    EXPECT_TRUE(back.Rules[0] == rule);
  }
}

TEST(SnortExport, WhatTheNotationCannotHoldIsACountedComment) {
  const struct {
    TIdsRule Rule;
    const char* Reason;
  } cases[] = {
      {Rule([](TIdsRule& r) { r.DestPortmode = 7, r.DestPortFrom = 5; }),
       "destination port test (mode 7)"},
      {Rule([](TIdsRule& r) { r.SourcePortmode = 1, r.SourcePortEnd = 3; }),
       "source port test (mode 1)"},
      {Rule([](TIdsRule& r) { r.SourcePortmode = 0, r.SourcePortFrom = 3; }),
       "source port test (mode 0)"},
      {Rule([](TIdsRule& r) { r.Dest = 3; }), "network segment"},
      {Rule([](TIdsRule& r) { r.Msg = "a;b"; }), "message holds"},
      {Rule([](TIdsRule& r) { r.Content = "line\nbreak"; }), "content holds"},
      {Rule([](TIdsRule& r) { r.Nocase = 2; }), "nocase mark is 2"},
      // Ending in a blank short of the file's cut: no rule set file holds such a text.
      {Rule([](TIdsRule& r) { r.Classtype = "misc "; }), "class type ends"},
      {Rule([](TIdsRule& r) { r.Reference = "http://example.com/ "; }), "reference address ends"},
      {Rule([](TIdsRule& r) { r.Reference = "https://example.com/"; }), "reference address"},
      {Rule([](TIdsRule& r) { r.Reference = "http://Example.com/"; }), "reference address"},
  };
  TIdsRuleset set;
  set.Rulesetname = "mixed\nname";
  set.Rules.Add(Rule([](TIdsRule& r) { r.Sid = 1; }));
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(SnortRuleLine(c.Rule, reason), "");
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    set.Rules.Add(c.Rule);
  }
  TIdsRule alerted = Rule([](TIdsRule& r) { r.Sid = 2; });
  alerted.AlertMode = amRedIcon;
  set.Rules.Add(alerted);

  const TSnortExport result = ExportSnortRulesText(set);
  EXPECT_EQ(result.Written, 2);
  EXPECT_EQ(result.Commented, static_cast<int>(std::size(cases)));
  EXPECT_EQ(result.AlertModesLost, 1);
  EXPECT_NE(result.Text.find("# rule 1 not written as a rule: its destination port test (mode 7)"),
            std::string::npos)
      << result.Text;
  EXPECT_EQ(SnortExportSummary(result),
            "2 rules written; 11 written as comments, as Snort syntax cannot hold them; 1 without "
            "their alert mode, which Snort syntax does not carry");
  // The comments read back as nothing, the name's line break stays inside its comment, and the
  // rule with an alert mode comes back with the default one.
  const TIdsRuleset back = Reimported(result.Text);
  ASSERT_EQ(back.Rules.Count(), 2);
  EXPECT_EQ(back.Rules[0].Sid, 1);
  EXPECT_EQ(back.Rules[1].Sid, 2);
  EXPECT_EQ(back.Rules[1].AlertMode, amDefault);
}

// What a rule set file holds of the rules of a Snort text: the import, saved and read back.
TIdsRuleset ThroughARulesetFile(const test::TTempDir& dir, const std::string& name,
                                const std::string& snortText) {
  TIdsRuleset imported;
  ImportSnortRulesText(imported, snortText);
  EXPECT_EQ(SaveRuleset(imported, dir.File(name)), rfOk);
  TIdsRuleset stored;
  EXPECT_EQ(LoadRuleset(stored, dir.File(name)), rfOk);
  return stored;
}

// The first comment lines of an export, which say why rules were not written.
std::string FirstComments(const std::string& text) {
  std::string comments;
  int count = 0;
  for (const std::string& line : test::Lines(text))
    if (line.rfind("# rule ", 0) == 0 && ++count <= 10) comments += line + "\n";
  return comments;
}

// The way of `tarn import`, `tarn export` and `tarn import` again: every rule of the lines comes
// back as the first rule set file holds it.
void ExpectExportComesBack(const std::vector<std::string>& lines) {
  test::TTempDir dir;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const TIdsRuleset first = ThroughARulesetFile(dir, "first.isf", text);
  ASSERT_EQ(first.Rules.Count(), static_cast<int>(lines.size()));
  const TSnortExport exported = ExportSnortRulesText(first);
  EXPECT_EQ(exported.Commented, 0) << FirstComments(exported.Text);
  const TIdsRuleset second = ThroughARulesetFile(dir, "second.isf", exported.Text);
  ASSERT_EQ(second.Rules.Count(), first.Rules.Count());
  int changed = 0;
  std::string firstChanged;
  for (int i = 0; i < first.Rules.Count(); ++i)
    if (second.Rules[i] != first.Rules[i] && ++changed <= 5)
      firstChanged += lines[static_cast<size_t>(i)] + "\n";
  EXPECT_EQ(changed, 0) << "changed by the way back, among them:\n" << firstChanged;
}

// Snort lines of every shape the import takes, with texts of many kinds of bytes whose lengths
// reach past the cuts of a rule set file.
class TSnortLineMaker {
 public:
  std::string Line() {
    if (Chance(20))
      return Pick(
          {"log tcp any any -> any any (msg:\"x\";)", "alert ip any any <> any any (sid:3;)"});
    std::string line = "alert " + Pick({"tcp", "udp", "icmp", "ip", "TCP", "Ip", "any", "proto"});
    line += " " + Segment() + " " + Port() + " -> " + Segment() + " " + Port() + " (";
    if (Chance(2)) line += "msg:\"" + Text(80) + "\"; ";
    if (Chance(3)) line += (Chance(2) ? "content:\"" : "content: \"") + Text(150) + "\"; ";
    if (Chance(3)) line += "nocase; ";
    if (Chance(4)) line += "sameip; ";
    if (Chance(3)) line += "sid:" + Number() + "; ";
    if (Chance(3)) {
      const std::string sign = Pick({"<", ">", "=", ""});
      line += "ttl:" + sign + Number(sign.empty()) + "; ";
    }
    if (Chance(2)) line += "classtype:" + Text(45) + "; ";
    for (const char* name : {"seq", "ack", "offset", "depth"})
      if (Chance(4)) line += std::string(name) + ":" + Number() + "; ";
    if (Chance(2)) {
      line += "reference:" + Pick({"url", "URL", "cve", "bugtraq", "arachnids", "mcafee", "other"});
      line += "," + Text(80) + "; ";
    }
    return line + "rev:1;)";
  }

 private:
  bool Chance(int oneIn) { return Below(oneIn) == 0; }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string Pick(std::initializer_list<const char*> words) {
    return words.begin()[Below(static_cast<int>(words.size()))];
  }

  std::string Segment() {
    return Pick({"any", "$HOME_NET", "$EXTERNAL_NET", "!$HOME_NET", "10.1.2.3"});
  }

  // nonNegative: the import drops a sign written without a comparison sign before it.
  std::string Number(bool nonNegative = false) {
    static const int32_t kEdges[] = {0, 1, -1, 80, 65535, 70000, INT_MAX, INT_MIN};
    int64_t n = Chance(2) ? kEdges[Below(8)] : Below(2000000) - 1000000;
    if (nonNegative && n < 0) n = n == INT_MIN ? INT_MAX : -n;
    return std::to_string(n);
  }

  std::string Port() {
    if (Chance(8)) return Pick({"$HTTP_PORTS", "$SHELLCODE_PORTS"});
    const std::string negation = Chance(3) ? "!" : "";
    switch (Below(5)) {
      case 0:
        return negation + "any";
      case 1:
        return negation + Number();
      case 2:
        return negation + Number() + ":" + Number();
      case 3:
        return negation + ":" + Number();
      default:
        return negation + Number() + ":";
    }
  }

  // Any byte but the ";" and line ends that split options and lines; blanks and control
  // characters often, so that a cut often lands on one.
  std::string Text(int maxLength) {
    static const std::string kBytes =
        std::string("aZ09\"',()|:!-/.\xe9\xa0 \t\x01\x7f") + std::string(1, '\0') + "    ";
    std::string text(static_cast<size_t>(Below(maxLength + 1)), ' ');
    for (char& c : text) c = kBytes[static_cast<size_t>(Below(static_cast<int>(kBytes.size())))];
    return text;
  }

  std::mt19937 random_{20240611};
};

TEST(SnortExportRoundTrip, EveryRuleTheImportMakesComesBackThroughARulesetFile) {
  TSnortLineMaker maker;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(maker.Line());
  ExpectExportComesBack(lines);
}

}  // namespace
}  // namespace tarn
