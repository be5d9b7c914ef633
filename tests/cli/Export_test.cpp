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
  dir.Write("web.rules", "older rules, replaced");

  const auto toFile = RunTool({"export", dir.File("web.isf"), "-o", dir.File("web.rules")});
  EXPECT_EQ(toFile.Status, 0) << toFile.Err;
  EXPECT_EQ(toFile.Out, "");
  EXPECT_NE(toFile.Err.find("1 rules written; 1 written as comments"), std::string::npos)
      << toFile.Err;
  TIdsRuleset back;
  ImportSnortRules(back, dir.File("web.rules"));
  ASSERT_EQ(back.Rules.Count(), 1);
  EXPECT_TRUE(back.Rules[0] == set.Rules[0]);

  const auto toOutput = RunTool({"export", dir.File("web.isf")});
  EXPECT_EQ(toOutput.Status, 0) << toOutput.Err;
  EXPECT_EQ(toOutput.Out, test::TTempDir::ReadAll(dir.File("web.rules")));
}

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
  EXPECT_FALSE(std::filesystem::exists(dir.File("damaged.rules")));
  TIdsRuleset still;
  EXPECT_EQ(LoadRuleset(still, dir.File("web.isf")), rfOk);
}

}  // namespace
}  // namespace tarn
