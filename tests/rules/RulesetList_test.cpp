// ruleset.rlf: every line ending on reading, CR LF on writing, a missing file as an empty list.
#include "rules/RulesetList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/FileErrors.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;
using Lines = std::vector<std::string>;

// CR LF, a lone CR and a lone LF each end one line. A final line without an end is kept, and a
// final line end adds no empty line. Blank lines and surrounding spaces are kept as they are.
TEST(RulesetList, ReadsEveryLineEnding) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"a.isf\r\nb.isf\rc.isf\nd.isf", {"a.isf", "b.isf", "c.isf", "d.isf"}},
      {"a.isf\n\nb.isf\r\n", {"a.isf", "", "b.isf"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\r", {"", ""}},  // LF then a lone CR: two ends, not one pair
      {" spaced name.isf \r\n", {" spaced name.isf "}},
      {"", {}},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    dir.Write("ruleset.rlf", c.text);
    EXPECT_EQ(ReadRulesetList(dir.File("ruleset.rlf")), c.lines) << c.text;
  }
}

TEST(RulesetList, MissingFileIsEmptyUnreadableRaises) {
  TTempDir dir;
  // A missing file reads as an empty list. A folder under that name raises instead.
  EXPECT_EQ(ReadRulesetList(dir.File("ruleset.rlf")), Lines{});
  std::filesystem::create_directory(dir.File("ruleset.rlf"));
  EXPECT_THROW(ReadRulesetList(dir.File("ruleset.rlf")), EInOutError);
}

TEST(RulesetList, WritesCrLfAndReplacesTheWholeFile) {
  TTempDir dir;
  const std::string path = dir.Write("ruleset.rlf", "old.isf\r\nolder.isf\r\noldest.isf\r\n");
  // Each line is written with CR LF, the last one included, and the old contents are replaced
  // rather than appended to.
  WriteRulesetList(path, {"b.isf", "", "a.isf"});
  EXPECT_EQ(TTempDir::ReadAll(path), "b.isf\r\n\r\na.isf\r\n");
  EXPECT_EQ(ReadRulesetList(path), (Lines{"b.isf", "", "a.isf"}));
  WriteRulesetList(path, {});
  EXPECT_EQ(TTempDir::ReadAll(path), "");

  // A name holding a line break is rejected before the file is touched, so it stays empty. A
  // missing parent folder raises EInOutError.
  EXPECT_THROW(WriteRulesetList(path, {"x.isf", "two\nlines.isf"}), std::invalid_argument);
  EXPECT_EQ(TTempDir::ReadAll(path), "");
  EXPECT_THROW(WriteRulesetList(dir.File("missing/ruleset.rlf"), {"a.isf"}), EInOutError);
}

}  // namespace
}  // namespace tarn
