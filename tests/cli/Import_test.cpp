// `tarn import` end to end: a good file is saved beside itself with the warnings on standard
// error, a file whose import stops writes nothing and names file, line number and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "rules/RulesetFile.h"
#include "support/FaultEnv.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::RunTool;

const char* const kGoodRules =
    "# comment\n"
    "\n"
    "alert tcp $EXTERNAL_NET any -> $HOME_NET 80 (msg:\"WEB attack\"; content:\"|90 90|\"; "
    "nocase; sid:1001;)\n"
    "alert udp any any -> any $HTTP_PORTS (msg:\"empty\"; content:\"\"; sid:;)\r\n";

TEST(Import, WritesTheRuleSetBesideTheSourceAndWarns) {
  test::TTempDir dir;
  const std::string source = dir.Write("web.rules", kGoodRules);
  dir.Write("web.isf", "old content, replaced");
  const auto r = RunTool({"import", source});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("Error: Rulefile does not match content size. (Message: empty)"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("ERROR at sid:"), std::string::npos) << r.Err;

  TIdsRuleset set;
  ASSERT_EQ(LoadRuleset(set, dir.File("web.isf")), rfOk);
  ASSERT_EQ(set.Rules.Count(), 2);
  EXPECT_EQ(set.Rules[0].Msg, "WEB attack");
  EXPECT_EQ(set.Rules[0].Content, "|90 90|");
  EXPECT_EQ(set.Rules[0].Sid, 1001);
  EXPECT_EQ(set.Rules[0].Nocase, 1);
  EXPECT_EQ(set.Rules[1].DestPortmode, 2);
  EXPECT_EQ(set.Rules[1].Sid, -1);
}

TEST(Import, StoppedImportWritesNothingAndNamesTheLine) {
  test::TTempDir dir;
  const std::string good = dir.Write("good.rules", kGoodRules);
  const std::string bad = dir.Write(
      "bad.rules", std::string(kGoodRules) + "alert tcp any [139,445] -> any any (msg:\"x\";)\n");
  const std::string before = "an older rule set file";
  dir.Write("bad.isf", before);

  const auto r = RunTool({"import", bad, good});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find(bad + ":5: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("alert tcp any [139,445] -> any any (msg:\"x\";)"), std::string::npos)
      << r.Err;
  EXPECT_EQ(test::TTempDir::ReadAll(dir.File("bad.isf")), before);
  // The other file is imported all the same.
  TIdsRuleset set;
  EXPECT_EQ(LoadRuleset(set, dir.File("good.isf")), rfOk);
}

// In a shared folder such as /tmp, another user can put a link where the rule set file goes;
// root's import must not write through it to the file it points to.
TEST(Import, LinkOfAnotherUserInASharedFolderIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  test::TTempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  const std::string source = dir.Write("web.rules", kGoodRules);
  const std::string victim = dir.Write("victim", "root's file");
  const std::string link = dir.File("web.isf");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), test::kNobody, test::kNobody), 0);

  const auto r = RunTool({"import", source});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("Not written: '" + link + "' is a link of another user"), std::string::npos)
      << r.Err;
  EXPECT_EQ(test::TTempDir::ReadAll(victim), "root's file");
}

// Bytes of a hostile rule file reach the terminal escaped, never as escape sequences: neither in
// a warning that quotes a message nor in the line that stops the import.
TEST(Import, FileBytesInDiagnosticsAreEscaped) {
  test::TTempDir dir;
  const std::string source = dir.Write(
      "evil.rules",
      "alert tcp any any -> any 80 (msg:\"\x1b[2Jowned\x07\"; content:\"\";)\n"
      "alert tcp any [1] -> any 80 (msg:\"\x1b[2J\x9b\";)\n");
  const auto r = RunTool({"import", source});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find('\x07'), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("(Message: \\x1b[2Jowned\\x07)"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("(msg:\"\\x1b[2J"), std::string::npos) << r.Err;
}

TEST(Import, WrongUse) {
  test::TTempDir dir;
  const std::string isf = dir.Write("set.isf", "x");
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Message;
  };
  const TCase cases[] = {
      {{"import"}, 2, "name at least one rule file"},
      {{"import", dir.File("missing.rules")}, 1, dir.File("missing.rules")},
      {{"import", isf}, 1, "would replace its own source file"},
  };
  for (const TCase& c : cases) {
    const auto r = RunTool(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
  }
  EXPECT_EQ(test::TTempDir::ReadAll(isf), "x");
}

}  // namespace
}  // namespace tarn
