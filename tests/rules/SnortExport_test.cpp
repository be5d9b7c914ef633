// The Snort export read back by the import: real rule files survive import, export and import
// field for field; every port form, text and reference kind the notation holds comes back; what
// it cannot hold becomes a counted comment line naming the reason.
#include "rules/SnortExport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "rules/SnortImport.h"
#include "support/TempDir.h"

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
      Rule([](TIdsRule& r) { r.Protocol = 4, r.Sameip = 1, r.Sid = -1; }),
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
      {Rule([](TIdsRule& r) { r.Protocol = 0; }), "protocol 0"},
      {Rule([](TIdsRule& r) { r.Protocol = 2; }), "protocol 2"},
      {Rule([](TIdsRule& r) { r.Dest = 3; }), "network segment"},
      {Rule([](TIdsRule& r) { r.Msg = "a;b"; }), "message holds"},
      {Rule([](TIdsRule& r) { r.Content = "line\nbreak"; }), "content holds"},
      {Rule([](TIdsRule& r) { r.Nocase = 2; }), "nocase mark is 2"},
      {Rule([](TIdsRule& r) { r.TTL = -3; }), "TTL below 0"},
      {Rule([](TIdsRule& r) { r.Classtype = "misc "; }), "class type ends"},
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
            "2 rules written; 13 written as comments, as Snort syntax cannot hold them; 1 without "
            "their alert mode, which Snort syntax does not carry");
  // The comments read back as nothing, the name's line break stays inside its comment, and the
  // rule with an alert mode comes back with the default one.
  const TIdsRuleset back = Reimported(result.Text);
  ASSERT_EQ(back.Rules.Count(), 2);
  EXPECT_EQ(back.Rules[0].Sid, 1);
  EXPECT_EQ(back.Rules[1].Sid, 2);
  EXPECT_EQ(back.Rules[1].AlertMode, amDefault);
}

}  // namespace
}  // namespace tarn
