// `tarn scan --profile` over a real capture: the rows are those of a scan without it, and the
// hits of each rule in the table are the alert rows of that rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::RunTool;
using TRuleKey = std::pair<int, int>;  // rule set position, rule position

// Alert rows per rule, from the tab-separated rows (ruleset and rule are fields 6 and 7).
std::map<TRuleKey, int> AlertsPerRule(const std::string& out) {
  std::map<TRuleKey, int> n;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    if (fields.size() == 8) ++n[{std::stoi(fields[5]), std::stoi(fields[6])}];
  }
  return n;
}

// Hits per rule from the profile table: the rows after its header, set, rule, sid, checks,
// hits first.
std::map<TRuleKey, int> HitsPerRule(const std::string& err, size_t& rows) {
  std::map<TRuleKey, int> n;
  rows = 0;
  bool table = false;
  for (const std::string& line : Lines(err)) {
    if (!table) {
      table = line.find("checks") != std::string::npos && line.find("hits") != std::string::npos;
      continue;
    }
    int set, rule, sid;
    unsigned long long checks, hits;
    if (std::sscanf(line.c_str(), "%d %d %d %llu %llu", &set, &rule, &sid, &checks, &hits) != 5)
      continue;
    ++rows;
    EXPECT_GE(checks, hits) << line;
    if (hits > 0) n[{set, rule}] = static_cast<int>(hits);
  }
  return n;
}

TEST(ScanProfile, HitsAgreeWithTheAlertRowsOfARealCapture) {
  const std::filesystem::path root = std::filesystem::path(TARN_SHARED_TESTDATA);
  if (!std::filesystem::is_directory(root / "pcap"))
    GTEST_SKIP() << "no shared test captures at " << root;
  test::TTempDir home;
  std::filesystem::create_directory(home.Path() / "rules");
  std::string list;
  for (const char* name : {"shellcode", "bad-traffic", "scan"}) {
    std::filesystem::copy_file(root / "rules" / (std::string(name) + ".rules"),
                               home.Path() / "rules" / (std::string(name) + ".rules"));
    const auto imported = RunTool({"import", home.File("rules/" + std::string(name) + ".rules")});
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    list += std::string(name) + ".isf\n";
  }
  home.Write("ruleset.rlf", list);
  const std::vector<std::string> scan = {"scan",
                                         "--home",
                                         home.Path().string(),
                                         "--read",
                                         (root / "pcap" / "lan_mix_windows.pcap").string(),
                                         "--format",
                                         "tsv",
                                         "--internal",
                                         "192.168.0"};
  const auto plain = RunTool(scan);
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  std::vector<std::string> profiled = scan;
  profiled.insert(profiled.end(), {"--profile", "1000"});
  const auto r = RunTool(profiled);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, plain.Out);
  EXPECT_NE(r.Err.find("up to 2x"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("reading "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("rule tests "), std::string::npos) << r.Err;

  const std::map<TRuleKey, int> alerts = AlertsPerRule(plain.Out);
  ASSERT_GE(alerts.size(), 2u) << "the comparison needs rules that fire";
  size_t rows = 0;
  EXPECT_EQ(HitsPerRule(r.Err, rows), alerts) << r.Err;

  // The table's length is the count asked for.
  profiled.back() = "2";
  const auto top = RunTool(profiled);
  ASSERT_EQ(top.Status, 0) << top.Err;
  HitsPerRule(top.Err, rows);
  EXPECT_EQ(rows, 2u) << top.Err;
}

TEST(ScanProfile, WrongCounts) {
  for (const char* bad : {"--profile=0", "--profile=x", "--profile=-3"}) {
    const auto r = RunTool({"scan", "--read", "none.pcap", bad});
    EXPECT_EQ(r.Status, 2) << bad << ": " << r.Err;
  }
  const auto twice = RunTool({"scan", "--read", "none.pcap", "--profile", "--profile"});
  EXPECT_EQ(twice.Status, 2) << twice.Err;
}

}  // namespace
}  // namespace tarn
