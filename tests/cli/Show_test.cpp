// `tarn show`, `tarn adapters` and the help of every command, end to end.
#include <gtest/gtest.h>

#include <string>

#include "rules/RulesetFile.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::RunTool;

// Saves a read-only set named Web with two rules in dir and returns its path: the first fills
// every column that show prints, the second leaves almost all at defaults. EXPECT_EQ rather than
// ASSERT_EQ, since a fatal assertion cannot stop a function that returns a value.
std::string WriteSet(const test::TTempDir& dir) {
  TIdsRuleset set;
  set.Rulesetname = "Web";
  set.Rulesetdescription = "two\trules";
  set.ReadOnly = true;
  TIdsRule& a = set.Rules.Add();
  a.Sid = 1001;
  a.Protocol = 6;
  a.Source = 1;
  // With 80 and 90 this comes out as "NOT 80:90" in the Port column, as the expected tsv row
  // shows.
  a.SourcePortmode = 12;
  a.SourcePortFrom = 80;
  a.SourcePortEnd = 90;
  a.Dest = 2;
  a.DestPortmode = 1;
  a.DestPortFrom = 80;
  a.Msg = "WEB attack";
  a.Content = "|90 90|";
  a.TTL = 220;
  a.Classtype = "web-application-attack";
  TIdsRule& b = set.Rules.Add();
  b.Protocol = 250;  // no name in the names file
  b.Source = 7;      // shown as ANY
  const std::string path = dir.File("web.isf");
  EXPECT_EQ(SaveRuleset(set, path), rfOk);
  return path;
}

TEST(Show, ListsTheSetAsTheEditorDoes) {
  test::TTempDir dir;
  const std::string path = WriteSet(dir);
  const auto r = RunTool({"show", "--home", TARN_DATA_DIR, "--format", "tsv", path});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Four header lines, the caption, then one row per rule in saved order; the tab in the
  // description is escaped as \t, and the second rule's empty message and content leave empty
  // fields.
  EXPECT_EQ(Lines(r.Out),
            (std::vector<std::string>{
                "Name: Web", "Description: two\\trules", "Read-only: yes", "Rules: 2",
                "(SID)\tProtocol\tSource\tPort\tDest\tPort\tMessage\tContent\tTTL\tSEQ\tACK\t"
                "Classtype",
                "1001\tTCP\tEXTERNAL\tNOT 80:90\tINTERNAL\t80\tWEB attack\t|90 90|\t220\t0\t0\t"
                "web-application-attack",
                "0\t250\tANY\tany\tANY\tany\t\t\t0\t0\t0\t"}));

  const auto text = RunTool({"show", "--home", TARN_DATA_DIR, path});
  ASSERT_EQ(text.Status, 0) << text.Err;
  const auto lines = Lines(text.Out);
  // Four header lines, the caption at index 4 and the two rules at 5 and 6.
  ASSERT_EQ(lines.size(), 7u);
  // Aligned: every column starts at the same place in the caption and in the rows.
  EXPECT_EQ(lines[4].find("Protocol"), lines[5].find("TCP"));
  EXPECT_EQ(lines[4].find("Classtype"), lines[5].find("web-application-attack"));
}

TEST(Show, DamagedOrMissingFilesGiveTheirMessage) {
  test::TTempDir dir;
  const std::string good = test::TTempDir::ReadAll(WriteSet(dir));
  std::string otherVersion = good;
  // Changing only the first byte is enough for the file to be read as another version.
  otherVersion[0] = 0x01;
  struct TCase {
    std::string Name;
    std::string Bytes;
    std::string Message;
  };
  // Each case damages the good bytes one way: cut at 100 bytes, one byte appended, or the first
  // byte changed.
  const TCase cases[] = {
      {"cut.isf", good.substr(0, 100), "The file is broken and was not loaded."},
      {"long.isf", good + "x", "The size of the file does not match (CRC failed)."},
      {"old.isf", otherVersion, "The file is in a different version"},
  };
  for (const TCase& c : cases) {
    // Write returns the full path of the damaged copy, so show gets the file with no --home.
    const auto r = RunTool({"show", dir.Write(c.Name, c.Bytes)});
    EXPECT_EQ(r.Status, 1) << c.Name;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  const auto missing = RunTool({"show", dir.File("none.isf")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("no such rule set file"), std::string::npos) << missing.Err;
  // show with no file is a usage error, status 2.
  EXPECT_EQ(RunTool({"show"}).Status, 2);
}

TEST(Adapters, ListsLoopbackWithItsAddress) {
  const auto r = RunTool({"adapters", "--format", "tsv"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto lines = Lines(r.Out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lo (127.0.0.1)\tlo"), lines.end()) << r.Out;
  EXPECT_EQ(RunTool({"adapters", "extra"}).Status, 2);
}

TEST(Help, EveryCommandExplainsItself) {
  for (const std::string command : {"scan", "import", "show", "adapters"}) {
    const auto r = RunTool({command, "--help"});
    EXPECT_EQ(r.Status, 0) << command;
    // rfind at position 0 returns 0 only when the output starts with the usage line.
    EXPECT_EQ(r.Out.rfind("usage: tarn " + command, 0), 0u) << r.Out;
  }
  const auto top = RunTool({"--help"});
  EXPECT_EQ(top.Status, 0);
  for (const char* command : {"scan", "import", "show", "adapters"}) {
    EXPECT_NE(top.Out.find(command), std::string::npos);
  }
  // No command at all is a usage error, status 2, as with an extra argument to adapters.
  EXPECT_EQ(RunTool({}).Status, 2);
}

}  // namespace
}  // namespace tarn
