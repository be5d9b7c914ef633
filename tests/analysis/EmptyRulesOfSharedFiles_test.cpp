// "Delete Empty Rules" over the public rule files: only the blank rules that lines other than
// alert rules leave behind go, and every rule that raised an alert over the public captures stays
// and raises the same alerts afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "analysis/Matcher.h"
#include "rules/SnortImport.h"
#include "support/PcapFrames.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

const fs::path kShared = TARN_SHARED_TESTDATA;
const char* const kRuleFiles[] = {"shellcode.rules", "attack-responses.rules", "bad-traffic.rules",
                                  "scan.rules"};
// The default prefix and the ones that put each capture's scanning side outside.
const char* const kInternals[] = {"192.168.1", "192.168.0", "172.31.222.1", "130.211.223", "10."};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An alert rule line as Snort writes one: "alert PROTO SRC SPORT -> DST DPORT (...)".
bool IsAlertRuleLine(const std::string& line) {
  std::istringstream words(line.substr(0, line.find('(')));
  std::string word[5];
  for (std::string& w : word) words >> w;
  return word[0] == "alert" && word[4] == "->";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What identifies a rule across the deletion: its file, sid and message.
using TRuleId = std::tuple<std::string, int32_t, std::string>;

// Hits of every rule over every public capture, per internal prefix, by rule identity and frame.
std::multiset<std::tuple<TRuleId, std::string, std::string, int>> Alerts(const TIdsRulesets& sets) {
  std::multiset<std::tuple<TRuleId, std::string, std::string, int>> alerts;
  for (const auto& entry : fs::directory_iterator(kShared / "pcap")) {
    const auto frames = test::ReadPcapFrames(entry.path().string());
    for (const char* internal : kInternals) {
      for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<TRuleHit> hits;
        MatchRules(
            sets, DecodeFrame(frames[f].Bytes.data(), frames[f].Bytes.size(), frames[f].WireLength),
            internal, hits);
        for (const TRuleHit& hit : hits) {
          const TIdsRuleset& set = sets[hit.Ruleset];
          const TIdsRule& rule = set.Rules[hit.Rule];
          alerts.emplace(TRuleId{set.Rulesetfilename, rule.Sid, rule.Msg},
                         entry.path().filename().string(), internal, static_cast<int>(f));
        }
      }
    }
  }
  return alerts;
}

TEST(EmptyRulesOfSharedFiles, OnlyBlankRulesOfOtherLinesGoAndEveryAlertStays) {
  if (!fs::exists(kShared / "rules") || !fs::exists(kShared / "pcap"))
    GTEST_SKIP() << "shared test data not available (TARN_SHARED_TESTDATA)";
  TIdsRulesets imported;
  // The same sets with the rules of lines other than alert rules taken out by line, not by field.
  TIdsRulesets alertLines;
  for (const char* name : kRuleFiles) {
    const std::string text = ReadAll(kShared / "rules" / name);
    TIdsRuleset& set = imported.Add();
    set.Rulesetfilename = name;
    ImportSnortRulesText(set, text);
    const std::vector<std::string> lines = Lines(text);
    const std::vector<int> ruleLines = SnortRuleLineNumbers(text);
    ASSERT_EQ(ruleLines.size(), static_cast<size_t>(set.Rules.Count())) << name;
    TIdsRuleset& kept = alertLines.Add();
    kept.Rulesetfilename = name;
    for (size_t r = 0; r < ruleLines.size(); ++r)
      if (IsAlertRuleLine(lines[static_cast<size_t>(ruleLines[r] - 1)]))
        kept.Rules.Add(set.Rules[static_cast<int>(r)]);
  }
  EXPECT_EQ(imported[2].Rules.Count() - alertLines[2].Rules.Count(), 3);  // bad-traffic's "<>"

  const auto expected = Alerts(alertLines);
  std::set<std::pair<std::string, int32_t>> alerted;
  for (const auto& alert : expected)
    alerted.emplace(std::get<0>(std::get<0>(alert)), std::get<1>(std::get<0>(alert)));
  // The shellcode rule, "any TCP" with only flags, and the flag-only scan rules among them.
  for (const auto& rule : {std::make_pair(std::string("shellcode.rules"), 1394),
                           std::make_pair(std::string("bad-traffic.rules"), 1431),
                           std::make_pair(std::string("scan.rules"), 621)})
    EXPECT_TRUE(alerted.count(rule)) << rule.first << " sid " << rule.second;

  TIdsRulesets cleaned = imported;
  for (int s = 0; s < cleaned.Count(); ++s) {
    const std::string& name = cleaned[s].Rulesetfilename;
    EXPECT_EQ(DeleteEmptyRules(cleaned[s]), imported[s].Rules.Count() - alertLines[s].Rules.Count())
        << name;
    ASSERT_EQ(cleaned[s].Rules.Count(), alertLines[s].Rules.Count()) << name;
    for (int r = 0; r < cleaned[s].Rules.Count(); ++r)
      EXPECT_EQ(cleaned[s].Rules[r], alertLines[s].Rules[r]) << name << " rule " << r;
  }
  EXPECT_EQ(Alerts(cleaned), expected);
}

}  // namespace
}  // namespace tarn
