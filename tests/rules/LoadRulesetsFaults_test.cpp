// Loading the rule sets from a program directory in bad shape: damaged, empty, foreign and
// folder entries in ruleset.rlf, a list of binary garbage, a rules/ folder that is missing or
// unreadable, and a damaged temporary rule set. Each set keeps its position, nothing loaded is
// ever written, and what cannot be read ends the load with an error that names the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "base/FileErrors.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "support/FaultEnv.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

std::string SetBytes(int rules) {
  TTempDir dir;
  TIdsRuleset set;
  set.Rulesetname = "Good";
  for (int i = 0; i < rules; ++i) set.Rules.Add().Sid = i + 1;
  EXPECT_EQ(SaveRuleset(set, dir.File("x.isf")), rfOk);
  return TTempDir::ReadAll(dir.File("x.isf"));
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = TTempDir::ReadAll(e.path().string());
  return files;
}

TEST(LoadRulesetsFaults, EveryEntryKeepsItsPositionAndNoFileIsWritten) {
  TTempDir dir;
  fs::create_directory(dir.File("rules"));
  const std::string good = SetBytes(2);
  std::string version = good, longer = good + "x", damagedTemp = good.substr(0, 200);
  version[0] = 'j';
  dir.Write("tmprules.isf", damagedTemp);  // the user's temporary rules, damaged: never replaced
  dir.Write("rules/good.isf", good);
  dir.Write("rules/empty.isf", "");
  dir.Write("rules/version.isf", version);
  dir.Write("rules/longer.isf", longer);
  dir.Write("rules/text.isf", "alert tcp any any -> any any (msg:\"not converted\";)\n");
  fs::create_directory(dir.File("rules/folder.isf"));
  const struct {
    const char* entry;
    int rules;
  } entries[] = {{"good.isf", 2},  {"empty.isf", 0},  {"version.isf", 0}, {"longer.isf", 0},
                 {"text.isf", 0},  {"folder.isf", 0}, {"missing.isf", 0}, {"GOOD.ISF", 0},
                 {"good.isf ", 0}, {"good.isf", 2}};
  std::string list;
  for (const auto& e : entries) list += std::string(e.entry) + "\r\n";
  dir.Write("ruleset.rlf", list);
  const auto before = Snapshot(dir.Path());

  const TLoadedRulesets loaded = LoadRulesets(dir.Path().string());
  ASSERT_EQ(loaded.Rulesets.Count(), 1 + static_cast<int>(std::size(entries)));
  EXPECT_EQ(loaded.Rulesets[0].Rules.Count(), 0);
  for (size_t i = 0; i < std::size(entries); ++i)
    EXPECT_EQ(loaded.Rulesets[static_cast<int>(i) + 1].Rules.Count(), entries[i].rules)
        << entries[i].entry;
  EXPECT_EQ(loaded.Summary, "4 Rules from 11 Sets");
  EXPECT_EQ(Snapshot(dir.Path()), before);

  // Every set that did not load is named with its reason; the good ones are not.
  const std::string rules = dir.File("rules") + "/";
  const std::vector<std::tuple<int, std::string, int>> expected = {
      {0, dir.File("tmprules.isf"), rfSize},  {2, rules + "empty.isf", rfBroken},
      {3, rules + "version.isf", rfVersion},  {4, rules + "longer.isf", rfSize},
      {5, rules + "text.isf", rfBroken},      {6, rules + "folder.isf", rfNotFound},
      {7, rules + "missing.isf", rfNotFound}, {8, rules + "GOOD.ISF", rfNotFound},
      {9, rules + "good.isf ", rfNotFound}};
  ASSERT_EQ(loaded.Warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TRulesetLoadWarning& w = loaded.Warnings[i];
    EXPECT_EQ(std::make_tuple(w.Position, w.File, w.Code), expected[i]) << w.Text;
    EXPECT_EQ(w.Text, "Ruleset \"" + w.File + "\" not loaded: " + RulesetLoadFailureText(w.Code));
    EXPECT_FALSE(RulesetLoadFailureText(w.Code).empty());
  }
}

// A FIFO or device is no set: opened without waiting and never read, it is one warning and the
// sets after it load. As the list itself it names no sets, as a missing list.
TEST(LoadRulesetsFaults, DeviceOrFifoIsASetThatDoesNotLoad) {
  TTempDir dir;
  fs::create_directory(dir.File("rules"));
  dir.Write("rules/good.isf", SetBytes(2));
  ASSERT_EQ(::mkfifo(dir.File("rules/fifo.isf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.File("rules/zero.isf"));
  dir.Write("ruleset.rlf", "fifo.isf\r\nzero.isf\r\ngood.isf\r\n");

  const TLoadedRulesets loaded = LoadRulesets(dir.Path().string());
  EXPECT_EQ(loaded.Summary, "2 Rules from 4 Sets");
  const std::string rules = dir.File("rules") + "/";
  const std::vector<std::tuple<int, std::string, int>> expected = {
      {1, rules + "fifo.isf", rfNotFound}, {2, rules + "zero.isf", rfNotFound}};
  ASSERT_EQ(loaded.Warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TRulesetLoadWarning& w = loaded.Warnings[i];
    EXPECT_EQ(std::make_tuple(w.Position, w.File, w.Code), expected[i]) << w.Text;
    EXPECT_EQ(w.Reason, "It is not a regular file.");
    EXPECT_EQ(w.Text, "Ruleset \"" + w.File + "\" not loaded: " + w.Reason);
  }

  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO list" : "list linked to /dev/zero");
    fs::remove(dir.File("ruleset.rlf"));
    if (fifo)
      ASSERT_EQ(::mkfifo(dir.File("ruleset.rlf").c_str(), 0600), 0);
    else
      fs::create_symlink("/dev/zero", dir.File("ruleset.rlf"));
    const TLoadedRulesets temporaryOnly = LoadRulesets(dir.Path().string());
    EXPECT_EQ(temporaryOnly.Summary, "0 Rules from 1 Sets");
    EXPECT_TRUE(temporaryOnly.Warnings.empty());
  }
}

TEST(LoadRulesetsFaults, MissingRulesFolderAndGarbageListLoadNothingElse) {
  TTempDir dir;
  dir.Write("ruleset.rlf", "a.isf\r\nb.isf\r\n");
  TLoadedRulesets loaded = LoadRulesets(dir.Path().string());  // no rules/ folder at all
  EXPECT_EQ(loaded.Summary, "0 Rules from 3 Sets");

  // Every byte value, NULs and lone carriage returns among them, and one very long line.
  std::string garbage(70000, 'z');
  for (size_t i = 0; i < 4096; ++i) garbage[i] = static_cast<char>((i * 131) % 256);
  dir.Write("ruleset.rlf", garbage);
  fs::create_directory(dir.File("rules"));
  try {
    loaded = LoadRulesets(dir.Path().string());
    for (int i = 1; i < loaded.Rulesets.Count(); ++i)
      EXPECT_EQ(loaded.Rulesets[i].Rules.Count(), 0);
  } catch (const EInOutError& e) {
    // A garbage line can name something that is no file (a device through "../"): an error
    // that names it, not a crash.
    EXPECT_FALSE(e.Path().empty());
  }
}

TEST(LoadRulesetsFaults, UnreadableRulesFolderEndsTheLoadNamingTheSet) {
  TTempDir dir;
  fs::create_directory(dir.File("rules"));
  dir.Write("rules/good.isf", SetBytes(1));
  dir.Write("ruleset.rlf", "good.isf\r\n");
  LoadRulesets(dir.Path().string());  // creates tmprules.isf while the folder is readable
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  test::GiveToOrdinaryUser(dir.Path());
  ASSERT_EQ(::chmod(dir.File("rules").c_str(), 0), 0);
  const std::string expectedPath = dir.File("rules") + "/good.isf";
  const int result = test::RunAsOrdinaryUser([&] {
    try {
      LoadRulesets(dir.Path().string());
      return 0;
    } catch (const EInOutError& e) {
      return e.Path() == expectedPath ? 1 : 2;
    }
  });
  ::chmod(dir.File("rules").c_str(), 0755);
  EXPECT_EQ(result, 1) << "0: loaded anyway, 2: error without the set's path";
}

// A set that cannot be read ends the load there, but what loaded before it is kept: the caller
// gets the sets before the failing one, the failing one in its place without rules, and a
// summary of exactly that.
TEST(LoadRulesetsFaults, UnreadableSetKeepsTheSetsBeforeIt) {
  TTempDir dir;
  fs::create_directory(dir.File("rules"));
  dir.Write("rules/a.isf", SetBytes(2));
  dir.Write("rules/locked.isf", SetBytes(3));
  dir.Write("rules/c.isf", SetBytes(4));
  dir.Write("ruleset.rlf", "a.isf\r\nlocked.isf\r\nc.isf\r\n");
  LoadRulesets(dir.Path().string());  // creates tmprules.isf
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  test::GiveToOrdinaryUser(dir.Path());
  ASSERT_EQ(::chmod(dir.File("rules/locked.isf").c_str(), 0), 0);
  const int result = test::RunAsOrdinaryUser([&] {
    TLoadedRulesets out;
    try {
      LoadRulesetsInto(out, dir.Path().string());
      return 10;
    } catch (const EInOutError& e) {
      if (e.Path() != dir.File("rules") + "/locked.isf") return 11;
    }
    if (out.Rulesets.Count() != 3 || out.Rulesets[1].Rules.Count() != 2) return 12;
    if (out.Rulesets[2].Rules.Count() != 0) return 13;
    return out.Summary == "2 Rules from 3 Sets" ? 0 : 14;
  });
  EXPECT_EQ(result, 0) << "10: loaded anyway, 11: wrong path, 12-14: what loaded was lost";
}

}  // namespace
}  // namespace tarn
