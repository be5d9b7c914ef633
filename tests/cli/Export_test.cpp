// `tarn export` end to end: a rule set file becomes Snort rules that the import reads back, on
// standard output or into the file named by -o; a set that does not load writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::RunTool;

// Rule a is TCP to internal hosts with destination ports 80 to 81 (port mode 2), and rule b is UDP
// with a source port mode that no port notation has, so the export can write only a as a rule and
// b as a comment.
TIdsRuleset TwoRules() {
  TIdsRuleset set;
  set.Rulesetname = "web";
  TIdsRule& a = set.Rules.Add();
  a.Protocol = 6;
  a.Dest = segInternal;
  a.DestPortmode = 2;
  a.DestPortFrom = 80;
  a.DestPortEnd = 81;
  a.Msg = "WEB attack";
  a.Content = "|90 90|";
  a.Sid = 1001;
  TIdsRule& b = set.Rules.Add();
  b.Protocol = 17;
  b.SourcePortmode = 7;  // no port notation has it
  return set;
}

TEST(Export, WritesRulesTheImportReadsBack) {
  test::TTempDir dir;
  const TIdsRuleset set = TwoRules();
  ASSERT_EQ(SaveRuleset(set, dir.File("web.isf")), rfOk);
  // Because the -o target already holds text, the standard output comparison at the end holds only
  // if -o replaces the file rather than appending to it.
  dir.Write("web.rules", "older rules, replaced");

  const auto toFile = RunTool({"export", dir.File("web.isf"), "-o", dir.File("web.rules")});
  EXPECT_EQ(toFile.Status, 0) << toFile.Err;
  EXPECT_EQ(toFile.Out, "");
  EXPECT_NE(toFile.Err.find("1 rules written; 1 written as comments"), std::string::npos)
      << toFile.Err;
  TIdsRuleset back;
  // Only rule a comes back. The == check means it keeps every field through export and import.
  ImportSnortRules(back, dir.File("web.rules"));
  ASSERT_EQ(back.Rules.Count(), 1);
  EXPECT_TRUE(back.Rules[0] == set.Rules[0]);

  const auto toOutput = RunTool({"export", dir.File("web.isf")});
  EXPECT_EQ(toOutput.Status, 0) << toOutput.Err;
  // With no -o, the same bytes go to standard output, so the two ways of exporting agree byte for
  // byte.
  EXPECT_EQ(toOutput.Out, test::TTempDir::ReadAll(dir.File("web.rules")));
}

// Rules that the import reads back unchanged, though a rule set file cuts the last two to a
// blank, come back as rules.
TEST(Export, WhatImportWroteComesBackThroughExportAndImport) {
  test::TTempDir dir;
  const std::string classtype = std::string(31, 'c') + " cut here";
  const std::string url = std::string(56, 'u') + " cut here";
  // Capital TCP is stored as protocol 0 and ttl:<-5 as TTL -5, as the checks further down expect.
  // The export must write both back so that the second import gives them again.
  const std::string lines[] = {"alert TCP any any -> any 80 (msg:\"p0\";)",
                               "alert tcp any any -> any any (msg:\"negative\"; ttl:<-5;)",
                               "alert tcp any any -> any any (classtype:" + classtype + ";)",
                               "alert tcp any any -> any any (reference:url," + url + ";)"};
  std::string rules;
  for (const std::string& line : lines) rules += line + "\n";
  // Each import writes its .isf beside its source, so this gives first.isf, and the import below
  // gives second.isf.
  ASSERT_EQ(RunTool({"import", dir.Write("first.rules", rules)}).Status, 0);
  const auto exported = RunTool({"export", dir.File("first.isf"), "-o", dir.File("second.rules")});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  // All four are written as rules, none as comments.
  EXPECT_NE(exported.Err.find(": 4 rules written\n"), std::string::npos) << exported.Err;
  ASSERT_EQ(RunTool({"import", dir.File("second.rules")}).Status, 0);

  TIdsRuleset first, second;
  ASSERT_EQ(LoadRuleset(first, dir.File("first.isf")), rfOk);
  ASSERT_EQ(LoadRuleset(second, dir.File("second.isf")), rfOk);
  ASSERT_EQ(second.Rules.Count(), 4) << test::TTempDir::ReadAll(dir.File("second.rules"));
  // The second set must equal the first rule by rule, including the shortened fields.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(second.Rules[i] == first.Rules[i]) << "rule " << i;
  EXPECT_EQ(second.Rules[0].Protocol, 0);
  EXPECT_EQ(second.Rules[1].TTL, -5);
  EXPECT_EQ(second.Rules[2].Classtype, std::string(31, 'c') + " ");
  EXPECT_EQ(second.Rules[3].Reference, "http://" + std::string(56, 'u') + " ");
}

// A set that does not load exits 1, while wrong use exits 2. That includes -o naming the rule set
// itself.
TEST(Export, RefusesWhatWouldLoseData) {
  test::TTempDir dir;
  ASSERT_EQ(SaveRuleset(TwoRules(), dir.File("web.isf")), rfOk);
  const std::string damaged = dir.Write("damaged.isf", "not a rule set");
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  } cases[] = {
      {{"export", damaged, "-o", dir.File("damaged.rules")}, 1, "is broken"},
      {{"export", dir.File("missing.isf")}, 1, "not found"},
      {{"export", dir.File("web.isf"), "-o", dir.File("web.isf")}, 2, "other than the rule set"},
      {{"export"}, 2, "name one rule set file"},
  };
  for (const auto& c : cases) {
    const auto r = RunTool(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  // A failed load leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("damaged.rules")));
  TIdsRuleset still;
  // Refusing -o onto the input left web.isf intact and loadable.
  EXPECT_EQ(LoadRuleset(still, dir.File("web.isf")), rfOk);
}

// Diagnostics quote paths and arguments as given: their control bytes are escaped, while a UTF-8
// name stays readable.
TEST(Export, DiagnosticsDoNotDriveTheTerminal) {
  test::TTempDir dir;
  // The literal is split so that the hex escape \x9b does not swallow the following 2.
  const std::string hostile =
      "r\xc3\xa9gles \x1b]0;owned\x07\x9b"
      "2J";
  ASSERT_EQ(SaveRuleset(TwoRules(), dir.File(hostile + ".isf")), rfOk);
  // ESC, BEL and byte 0x9b appear as \x plus two hex digits, while the two UTF-8 bytes of é pass
  // unchanged.
  const std::string shown = "r\xc3\xa9gles \\x1b]0;owned\\x07\\x9b2J";
  const test::TToolResult runs[] = {
      RunTool({"export", dir.File(hostile + ".isf"), "-o", dir.File("out.rules")}),
      RunTool({"export", dir.File(hostile + "-missing.isf")}),
      RunTool({"show", dir.File(hostile + "-missing.isf")}),
      RunTool({hostile}),
  };
  // Every diagnostic must quote the name, whether it is a file or a bogus command, in escaped form
  // and never with a raw control byte.
  for (const auto& r : runs) {
    EXPECT_NE(r.Err.find(shown), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find_first_of("\x1b\x07\x9b"), std::string::npos) << r.Err;
  }
}

}  // namespace
}  // namespace tarn
