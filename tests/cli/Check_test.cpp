// `tarn check` end to end: the dead rules of real Snort rule files and of rule set files, with
// position, source line, SID, message and reason, the summary line and the exit status; and the
// same summary after `tarn import`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "rules/RulesetFile.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

// Rules are written with designated initializers; the fields left out stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using test::RunTool;

std::string SharedRules(const std::string& name) {
  return std::string(TARN_SHARED_TESTDATA) + "/rules/" + name;
}

size_t LineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// In snort mode the UDP rules with a port test, the payload windows and "ip" for every IP frame
// can all match: what is left is what the rules say themselves.
TEST(Check, RealSnortRuleFilesInSnortMode) {
  if (!std::filesystem::exists(SharedRules("scan.rules")))
    GTEST_SKIP() << "no shared rule files at " << TARN_SHARED_TESTDATA;
  const std::pair<const char*, const char*> files[] = {
      {"shellcode.rules", "0 of 42 rules can never match\n"},
      // Its second content goes with the first one's depth: the import keeps one content.
      {"scan.rules",
       "1 of 18 rules can never match: 1 rule with a depth shorter than the content\n"},
      {"attack-responses.rules", "0 of 17 rules can never match\n"},
      {"bad-traffic.rules",
       "0 of 12 rules can never match; 3 more match only rare frames: 3 rules of protocol 0\n"},
  };
  for (const auto& [name, summary] : files) {
    SCOPED_TRACE(name);
    const auto r =
        RunTool({"check", "--internal", "192.168.1", "--mode", "snort", SharedRules(name)});
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(r.Out.ends_with(summary)) << r.Out;
  }
  const auto wrong = RunTool({"check", "--mode", "fast", SharedRules("scan.rules")});
  EXPECT_EQ(wrong.Status, 2);
  EXPECT_NE(wrong.Err.find("--mode takes classic or snort"), std::string::npos) << wrong.Err;
}

TEST(Check, RealSnortRuleFiles) {
  if (!std::filesystem::exists(SharedRules("scan.rules")))
    GTEST_SKIP() << "no shared rule files at " << TARN_SHARED_TESTDATA;
  struct TFile {
    const char* Name;
    int Status;
    const char* Summary;
  };
  const TFile files[] = {
      {"shellcode.rules", 1, "21 of 42 rules can never match: 21 non-TCP rules with a port test\n"},
      {"scan.rules", 1,
       "5 of 18 rules can never match: 4 non-TCP rules with a port test, 1 rule whose content "
       "contradicts their port, Seq or Ack tests\n"},
      {"attack-responses.rules", 1,
       "4 of 17 rules can never match: 4 rules whose content contradicts their port, Seq or Ack "
       "tests; 2 more match only rare frames: 2 \"ip\" rules (IP-in-IP only)\n"},
      {"bad-traffic.rules", 0,
       "0 of 12 rules can never match; 7 more match only rare frames: 4 \"ip\" rules (IP-in-IP "
       "only), 3 rules of protocol 0\n"},
  };
  for (const TFile& f : files) {
    SCOPED_TRACE(f.Name);
    const auto r = RunTool({"check", "--internal", "192.168.1", SharedRules(f.Name)});
    EXPECT_EQ(r.Status, f.Status) << r.Err;
    EXPECT_EQ(r.Err, "");
    ASSERT_FALSE(r.Out.empty());
    EXPECT_TRUE(r.Out.ends_with(f.Summary)) << r.Out;
  }

  // Byte 35, the first content byte, is the low byte of the source port: "HTTP/1.1 403" within
  // depth 12 puts an H there, which no port of $HTTP_PORTS (80:81) has.
  const auto r =
      RunTool({"check", "--internal", "192.168.1", SharedRules("attack-responses.rules")});
  EXPECT_NE(r.Out.find("attack-responses.rules:6 (line 32): sid 1201: ATTACK-RESPONSES 403 "
                       "Forbidden: content window overlaps the port, Seq or Ack bytes"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("attack-responses.rules:7 (line 34): sid 498: ATTACK-RESPONSES id check "
                       "returned root: \"ip\" rule"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(LineCount(r.Out), 4u + 2u + 1u);

  // Files together: one summary over all of them; a file whose import stops is trouble.
  const auto both = RunTool({"check", "--internal", "192.168.1", SharedRules("shellcode.rules"),
                             SharedRules("scan.rules")});
  EXPECT_EQ(both.Status, 1);
  EXPECT_TRUE(
      both.Out.ends_with("26 of 60 rules can never match: 25 non-TCP rules with a port "
                         "test, 1 rule whose content contradicts their port, Seq or Ack "
                         "tests\n"))
      << both.Out;
  const auto stops = RunTool({"check", SharedRules("scan.rules"), SharedRules("community.rules")});
  EXPECT_EQ(stops.Status, 2);
  EXPECT_NE(stops.Err.find("community.rules:2315: "), std::string::npos) << stops.Err;
}

TEST(Check, RuleSetFileJudgedWithTheInternalPrefix) {
  test::TTempDir dir;
  TIdsRuleset set;
  set.Rules.Add({.Source = 1, .Msg = "from outside", .Protocol = 6, .Sid = 7});
  set.Rules.Add({.Msg = "any tcp", .Protocol = 6, .Sid = 8});
  set.Rules.Add({.Msg = "line\tbreak\n", .TTL = 300, .Protocol = 6, .Sid = 9});
  const std::string path = dir.File("mine.isf");
  ASSERT_EQ(SaveRuleset(set, path), rfOk);

  struct TCase {
    const char* Internal;
    int Status;
    std::string Out;
  };
  const TCase cases[] = {
      {"10.", 1,
       ":2: sid 9: line\\tbreak\\n: TTL outside 1-255\n"
       "1 of 3 rules can never match: 1 rule with a TTL outside 1-255\n"},
      {"", 1,
       ":0: sid 7: from outside: wants an external address, but INTERNAL is empty (every "
       "address is internal)\n" +
           path +
           ":2: sid 9: line\\tbreak\\n: TTL outside 1-255\n"
           "2 of 3 rules can never match: 1 rule with a TTL outside 1-255, 1 rule wanting an "
           "external address while INTERNAL is empty\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("INTERNAL '") + c.Internal + "'");
    const auto r = RunTool({"check", "--internal", c.Internal, path});
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Out, path + c.Out);
  }
  // A network in CIDR form is judged as the prefix it means; a value no address can begin with
  // is named once.
  const auto every = RunTool({"check", "--internal", "0.0.0.0/0", path});
  EXPECT_EQ(every.Out, RunTool({"check", "--internal", "", path}).Out);
  EXPECT_EQ(every.Err, "");
  const auto refused = RunTool({"check", "--internal", "10.0.0.0/12", path});
  EXPECT_EQ(
      refused.Err.rfind("tarn check: warning: INTERNAL \"10.0.0.0/12\" can match no address (", 0),
      0u)
      << refused.Err;
  EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1);
  set.Rules.Delete(2);
  set.Rules.Delete(0);
  ASSERT_EQ(SaveRuleset(set, path), rfOk);
  const auto clean = RunTool({"check", "--internal", "", path});
  EXPECT_EQ(clean.Status, 0);
  EXPECT_EQ(clean.Out, "0 of 1 rule can never match\n");
}

TEST(Check, WrongUseAndUnreadableFiles) {
  test::TTempDir dir;
  const std::string damaged = dir.Write("bad.isf", "not a rule set");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check"},
                                               {"check", "--bogus", damaged},
                                               {"check", dir.File("missing.rules")},
                                               {"check", damaged}}) {
    const auto r = RunTool(args);
    EXPECT_EQ(r.Status, 2) << args.back();
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err, "");
  }
}

TEST(Check, ImportSaysHowManyRulesCanNeverMatch) {
  test::TTempDir dir;
  const std::string source =
      dir.Write("dns.rules",
                "alert udp any any -> any 53 (msg:\"dns\"; sid:1;)\n"
                "alert tcp any any -> any 53 (msg:\"dns over tcp\"; sid:2;)\n");
  const auto r = RunTool({"import", source});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("tarn import: " + source +
                       ": 1 of 2 rules can never match: 1 non-TCP rule with a port test\n"),
            std::string::npos)
      << r.Err;
  // The UDP rule with its port test is alive in the other mode, and the import says so.
  EXPECT_NE(r.Err.find("tarn import: " + source + ": 1 rule matches only in snort mode\n"),
            std::string::npos)
      << r.Err;
}

}  // namespace
}  // namespace tarn
