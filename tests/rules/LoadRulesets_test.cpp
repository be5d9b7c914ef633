// Loading the rule sets over a real program directory: order, defaults, counting and progress.
#include "rules/LoadRulesets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "base/FileErrors.h"
#include "rules/RulesetFile.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;
using Call = std::tuple<int, int, std::string>;

class LoadRulesetsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary program directory, and the entries of ruleset.rlf are looked
  // up in its rules folder, so that folder must exist before any set is written there.
  void SetUp() override { std::filesystem::create_directory(dir_.File("rules")); }

  // Rule Sids run from 1 to `rules`. ASSERT_EQ inside a void helper only leaves the helper, so a
  // failed save does not stop the calling test by itself.
  void MakeSet(const std::string& relative, const std::string& name, int rules) {
    TIdsRuleset set;
    set.Rulesetname = name;
    for (int i = 0; i < rules; ++i) set.Rules.Add().Sid = i + 1;
    ASSERT_EQ(SaveRuleset(set, dir_.File(relative)), rfOk);
  }

  TLoadedRulesets Load() {
    TLoadRulesetsOptions options;
    // Every progress call is recorded in order, so tests can compare the whole sequence, positions
    // and texts included.
    options.Progress = [this](int pos, int max, const std::string& text) {
      calls_.emplace_back(pos, max, text);
    };
    return LoadRulesets(dir_.Path().string(), options);
  }

  TTempDir dir_;
  std::vector<Call> calls_;
};

// With neither ruleset.rlf nor tmprules.isf present, the only set is a newly written, read-only,
// empty temporary set. 156 bytes is the size of a rule set file with no rules.
TEST_F(LoadRulesetsTest, FreshDirectoryCreatesTheTemporaryRules) {
  const TLoadedRulesets loaded = Load();
  ASSERT_EQ(loaded.Rulesets.Count(), 1);
  EXPECT_EQ(loaded.Summary, "0 Rules from 1 Sets");
  const TIdsRuleset& temp = loaded.Rulesets[0];
  EXPECT_EQ(temp.Rulesetfilename, dir_.File("tmprules.isf"));
  EXPECT_EQ(temp.Rulesetname, "Temporary Rules");
  EXPECT_EQ(temp.Rulesetdescription, "This files includes temporary rules.");
  EXPECT_TRUE(temp.ReadOnly);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("tmprules.isf")), 156u);
  EXPECT_EQ(calls_, (std::vector<Call>{{1, 1, "Loading Temporary Rules..."}}));
  // The list file is only read during loading and is never written.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("ruleset.rlf")));  // never created here
}

// Whatever the load does with a list entry, it still yields a set, so positions in the result
// match the lines of ruleset.rlf after the temporary set.
TEST_F(LoadRulesetsTest, LoadsTemporaryThenEveryLineInOrder) {
  MakeSet("tmprules.isf", "Mine", 2);
  MakeSet("rules/a.isf", "A", 3);
  MakeSet("rules/b.isf", "B", 1);
  dir_.Write("rules/broken.isf", "not a rule set file at all");
  // Mixed CR LF, LF and lone CR endings, a blank line, a missing file, a damaged file and a
  // duplicate give six lines; the trailing b.isf has no line end and still counts.
  dir_.Write("ruleset.rlf", "b.isf\r\n\r\nmissing.isf\nbroken.isf\ra.isf\r\nb.isf");

  const TLoadedRulesets loaded = Load();
  const std::string rules = dir_.File("rules") + "/";
  // A blank line resolves to the rules folder itself, and missing or damaged files keep their full
  // path with zero rules. b.isf is loaded twice, once for each line.
  const std::vector<std::pair<std::string, int>> expected = {{dir_.File("tmprules.isf"), 2},
                                                             {rules + "b.isf", 1},
                                                             {rules, 0},
                                                             {rules + "missing.isf", 0},
                                                             {rules + "broken.isf", 0},
                                                             {rules + "a.isf", 3},
                                                             {rules + "b.isf", 1}};
  ASSERT_EQ(loaded.Rulesets.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < loaded.Rulesets.Count(); ++i) {
    EXPECT_EQ(loaded.Rulesets[i].Rulesetfilename, expected[i].first) << i;
    EXPECT_EQ(loaded.Rulesets[i].Rules.Count(), expected[i].second) << i;
  }
  EXPECT_EQ(loaded.Rulesets[0].Rulesetname, "Mine");  // an existing temporary set is kept
  EXPECT_EQ(loaded.Rulesets[5].Rulesetname, "A");
  // Rules are counted over all sets, duplicates included: 2 + 1 + 0 + 0 + 0 + 3 + 1 = 7, and all 7
  // sets count, empty ones too.
  EXPECT_EQ(loaded.Summary, "7 Rules from 7 Sets");
  // List progress runs from position 0 to position lines - 1, with a maximum of lines - 1: six
  // lines give 0..5 of 5. The text is the raw line, so the blank line gives "Loading Ruleset ".
  EXPECT_EQ(calls_, (std::vector<Call>{{1, 1, "Loading Temporary Rules..."},
                                       {0, 5, "Loading Ruleset b.isf"},
                                       {1, 5, "Loading Ruleset "},
                                       {2, 5, "Loading Ruleset missing.isf"},
                                       {3, 5, "Loading Ruleset broken.isf"},
                                       {4, 5, "Loading Ruleset a.isf"},
                                       {5, 5, "Loading Ruleset b.isf"}}));
}

TEST_F(LoadRulesetsTest, OneLineGivesPositionAndMaximumZero) {
  MakeSet("rules/a.isf", "A", 4);
  dir_.Write("ruleset.rlf", "a.isf\r\n");
  // The final CR LF adds no second line, so there is one list entry. The temporary set adds one
  // set and no rules: 4 rules from 2 sets.
  EXPECT_EQ(Load().Summary, "4 Rules from 2 Sets");
  ASSERT_EQ(calls_.size(), 2u);
  // With a single line the maximum is 1 - 1 = 0, so the only list call reports 0 of 0.
  EXPECT_EQ(calls_[1], Call(0, 0, "Loading Ruleset a.isf"));
}

TEST_F(LoadRulesetsTest, SystemErrorsEndTheLoad) {
  // A folder under the list file's name makes reading the list raise instead of being treated as a
  // missing list.
  std::filesystem::create_directory(dir_.File("ruleset.rlf"));
  EXPECT_THROW(Load(), EInOutError);
  std::filesystem::remove(dir_.File("ruleset.rlf"));

  // Removing a missing file just returns false, so this step works whether or not the first call
  // created tmprules.isf.
  std::filesystem::remove(dir_.File("tmprules.isf"));
  std::filesystem::create_directory(dir_.File("tmprules.isf"));
  EXPECT_THROW(Load(), EInOutError);  // the default set cannot be created
}

}  // namespace
}  // namespace tarn
