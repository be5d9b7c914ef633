// The Snort rule import: head words, options, warnings, lines that stop the import, and the real
// rule files of the shared test data.
#include "rules/SnortImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/FileErrors.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TTempDir;

// Imports text and collects the warnings.
struct TImport {
  // The import runs inside the constructor, so an ESnortImportError escapes it; the tests that
  // expect a stop call ImportSnortRulesText directly instead. Warnings are appended in the order
  // the import reports them, and WarningsDoNotStopTheImport compares that order exactly.
  explicit TImport(const std::string& text) {
    ImportSnortRulesText(set, text, [this](const std::string& m) { warnings.push_back(m); });
  }
  // Nothing checks the index here, so each test asserts the rule count before reading a rule.
  const TIdsRule& Rule(int i = 0) const { return set.Rules[i]; }
  TIdsRuleset set;
  std::vector<std::string> warnings;
};

// The whole rule is compared with a default TIdsRule that has only the listed fields set, so any
// other field the import filled would fail the test. The content keeps its "|90 90|" text as
// written.
TEST(SnortImport, ExampleRuleFillsExactlyItsFields) {
  const TImport in(
      "alert tcp $EXTERNAL_NET any -> $HOME_NET 80 "
      "(msg:\"WEB attack\"; content:\"|90 90|\"; nocase; sid:1001;)");
  ASSERT_EQ(in.set.Rules.Count(), 1);
  TIdsRule expected;
  expected.Protocol = 6;
  expected.Source = segExternal;
  expected.Dest = segInternal;
  expected.DestPortmode = 1;
  expected.DestPortFrom = 80;
  expected.Msg = "WEB attack";
  expected.Content = "|90 90|";
  expected.Nocase = 1;
  expected.Sid = 1001;
  EXPECT_EQ(in.Rule(), expected);
  EXPECT_TRUE(in.warnings.empty());
}

TEST(SnortImport, HeadWordsAndOptions) {
  const std::string head = "alert tcp any any -> any any ";
  struct Case {
    std::string line;
    std::function<void(const TIdsRule&)> check;
  };
  // Each line must import as exactly one rule with no warnings, and its check lambda then looks
  // only at the fields that line touches.
  const Case cases[] = {
      {"alert udp any $HTTP_PORTS -> any $SHELLCODE_PORTS (sid:1;)",
       [](const TIdsRule& r) {
         // Port variables are mapped to fixed values: $HTTP_PORTS as a source gives mode 2 with 80
         // and 81, and $SHELLCODE_PORTS as a destination gives mode 11 with 80 and 0.
         EXPECT_EQ(r.Protocol, 17);
         EXPECT_EQ(TPortTest({r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd}),
                   TPortTest({2, 80, 81}));
         EXPECT_EQ(TPortTest({r.DestPortmode, r.DestPortFrom, r.DestPortEnd}),
                   TPortTest({11, 80, 0}));
       }},
      {"alert icmp !$HOME_NET !21:23 -> 10.0.0.0/8 1024: (sid:1;)",
       [](const TIdsRule& r) {
         // Negated addresses and a CIDR block both fall back to segAny. The negated range !21:23
         // keeps both ends under mode 12, and the open range "1024:" gives mode 4.
         EXPECT_EQ(r.Protocol, 1);
         EXPECT_EQ(r.Source, segAny);
         EXPECT_EQ(r.Dest, segAny);
         EXPECT_EQ(TPortTest({r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd}),
                   TPortTest({12, 21, 23}));
         EXPECT_EQ(r.DestPortmode, 4);
       }},
      {"alert ip any any -> any any (sameip; sid:1;)",
       [](const TIdsRule& r) {
         EXPECT_EQ(r.Protocol, 4);
         EXPECT_EQ(r.Sameip, 1);
       }},
      {"alert TCP any any -> any any (sid:1;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 0); }},
      // An exact ip_proto narrows an "ip" rule to its protocol; what is not one number does not.
      {"alert ip any any -> any any (msg:\"SWIPE\"; ip_proto:53; sid:2186;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 53); }},
      {"alert ip any any -> any any (IP_PROTO: 0 ;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 0); }},
      {"alert ip any any -> any any (ip_proto:>134;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 4); }},
      {"alert ip any any -> any any (ip_proto:!6;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 4); }},
      {"alert ip any any -> any any (ip_proto:256;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 4); }},
      {"alert ip any any -> any any (ip_proto:igmp;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 4); }},
      {"alert tcp any any -> any any (ip_proto:17;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Protocol, 6); }},
      {head + "(content: \"abc\"; content:\"abc\"; NoCase;)",
       [](const TIdsRule& r) {
         // A blank after the colon is accepted, and repeating the same content is not an error.
         EXPECT_EQ(r.Content, "abc");
         EXPECT_EQ(r.Nocase, 0);  // only the exact word counts
       }},
      {head + "(content:\"first\"; content:\"last\";)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Content, "last"); }},
      {head + "(ttl:>220; seq: 1958810375 ; ack:0; offset:4; depth: 20; classtype:misc-attack;)",
       [](const TIdsRule& r) {
         // The comparison sign is dropped, so ttl:>220 stores 220. Here 1958810375 is stored
         // unchanged in Seq.
         EXPECT_EQ(r.TTL, 220);
         EXPECT_EQ(r.Seq, 1958810375);
         EXPECT_EQ(r.Ack, 0);
         EXPECT_EQ(r.Offset, 4);
         EXPECT_EQ(r.Depth, 20);
         EXPECT_EQ(r.Classtype, "misc-attack");
       }},
      {head + "(sid: 1001;)",  // a blank before the number, as many published rules have
       [](const TIdsRule& r) { EXPECT_EQ(r.Sid, 1001); }},
      {head + "(ttl:<3; MSG:\"upper key\";)",
       [](const TIdsRule& r) {
         // Option keys ignore case (MSG works), unlike the word nocase in the case above, and
         // ttl:<3 stores 3.
         EXPECT_EQ(r.TTL, 3);
         EXPECT_EQ(r.Msg, "upper key");
       }},
      {head + "(msg:\"ab;c\"; sid:7)",  // ";" inside quotes splits; the last option is dropped
       [](const TIdsRule& r) {
         // The piece cut off at the quoted ";" leaves Msg as "a". Because "sid:7" has no closing
         // ";", it is not read and Sid stays 0.
         EXPECT_EQ(r.Msg, "a");
         EXPECT_EQ(r.Sid, 0);
       }},
      {head + "(reference:url,Some/Page;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Reference, "http://some/page"); }},
      {head + "(reference:url,x; reference:nocomma;)",
       [](const TIdsRule& r) { EXPECT_EQ(r.Reference, ""); }},
      {head + "(reference:CVE,CAN-2003-0567;)",
       [](const TIdsRule& r) {
         EXPECT_EQ(r.Reference, "https://cve.mitre.org/cgi-bin/cvename.cgi?name=can-2003-0567");
       }},
      {head + "(uricontent:\"/x\"; flow:to_server; rev:3; dsize:>6;)",
       [](const TIdsRule& r) {
         // Options the import does not know (uricontent, flow, rev, dsize) are skipped without a
         // warning, so the rule equals a default one except for its protocol.
         TIdsRule tcpOnly;
         tcpOnly.Protocol = 6;
         EXPECT_EQ(r, tcpOnly);
       }},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE puts the rule line into any failure message, so a failing case can be found in
    // the table.
    SCOPED_TRACE(c.line);
    const TImport in(c.line);
    ASSERT_EQ(in.set.Rules.Count(), 1);
    c.check(in.Rule());
    EXPECT_TRUE(in.warnings.empty());
  }
}

TEST(SnortImport, ReferenceKindsHaveTheirOwnAddresses) {
  // Each kind maps to its own https address that ends in the lower-cased identifier; the
  // 64-character limit is the length the test requires to survive a save.
  for (const char* kind : {"bugtraq", "cve", "arachnids", "mcafee"}) {
    const std::string address = SnortReferenceAddress(std::string(kind) + ",ID42");
    EXPECT_EQ(address.rfind("https://", 0), 0u) << kind;
    EXPECT_EQ(address.substr(address.size() - 4), "id42") << kind;
    EXPECT_LE(address.size(), 64u) << kind;  // survives a save with a typical identifier
  }
  EXPECT_NE(SnortReferenceAddress("bugtraq,1"), SnortReferenceAddress("cve,1"));
}

TEST(SnortImport, CommentsBlankLinesAndOtherRules) {
  // Comment lines and lines of only blanks are skipped. The "log" action, the "<>" direction and
  // the bare "pass (" each still add a default, empty rule, so four rules result. Lines may end in
  // "\r\n", a lone "\r" or "\n", and leading or trailing blanks are tolerated.
  TImport in(
      "# alert tcp any any -> any any (sid:9;)\r\n"
      "   \t\r\n"
      "log tcp any any -> any any (sid:2;)\r"
      "alert tcp any any <> any any (sid:3;)\n"
      "pass (\n"
      "  alert udp any any -> any 53 (sid:4;)  ");
  ASSERT_EQ(in.set.Rules.Count(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.Rule(i), TIdsRule{}) << i;
  EXPECT_EQ(in.Rule(3).Sid, 4);

  // Here the import is called without a warning callback. A second import into the same set clears
  // the rules it held first.
  ImportSnortRulesText(in.set, "alert tcp any any -> any any (sid:5;)\n");
  ASSERT_EQ(in.set.Rules.Count(), 1);  // replaced, not appended
  EXPECT_EQ(in.Rule().Sid, 5);
}

TEST(SnortImport, WarningsDoNotStopTheImport) {
  // Empty or unreadable values for sid, seq and depth only warn and store -1, while the empty
  // content "" keeps "" and warns too.
  const TImport in(
      "alert tcp any any -> any any (msg:\"first\"; content:\"\"; sid:; seq:-1;)\n"
      "alert tcp any any -> any any (content:; msg:\"later\"; depth: ;)\n");
  ASSERT_EQ(in.set.Rules.Count(), 2);
  EXPECT_EQ(in.Rule(0).Sid, -1);
  EXPECT_EQ(in.Rule(0).Seq, -1);
  EXPECT_EQ(in.Rule(0).Content, "");
  EXPECT_EQ(in.Rule(1).Depth, -1);
  // The content warning names the msg read so far on its line. In the second rule msg comes after
  // content, so the message part is empty.
  EXPECT_EQ(in.warnings, (std::vector<std::string>{
                             "Error: Rulefile does not match content size. (Message: first)",
                             "ERROR at sid:",
                             "ERROR at seq:-1",
                             "Error: Rulefile does not match content size. (Message: )",
                             "ERROR at depth:",
                         }));
}

TEST(SnortImport, BadLinesStopTheImportNamingTheLine) {
  const std::string good = "alert tcp any any -> any 80 (sid:1;)\n";
  struct Case {
    std::string line;
    std::string reason;
  };
  // Lines with too few head words give a "List index out of bounds" reason. Port lists, port
  // variables with no mapping and bad numbers for ttl, sid or offset give an integer reason naming
  // the word.
  const Case cases[] = {
      {"var HOME_NET any", "List index out of bounds (0)"},
      {"alert tcp any any (msg:\"x\";)", "List index out of bounds (4)"},
      {"alert tcp any any -> any 80(msg:\"x\";)", "List index out of bounds (6)"},
      {"alert tcp any any -> any [139,445] (sid:2;)", "'[139,445]' is not a valid integer value"},
      {"alert tcp any $FILE_DATA_PORTS -> any 80 (sid:2;)",
       "'$FILE_DATA_PORTS' is not a valid integer value"},
      {"alert tcp any any -> any 80 (ttl:;)", "'' is not a valid integer value"},
      {"alert tcp any any -> any 80 (msg:\"m\"; sid:12x;)", "'12x' is not a valid integer value"},
      {"alert tcp any any -> any 80 (offset:four;)", "'four' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TIdsRuleset set;
    try {
      // The bad line is the fourth line, counted from 1 and including the comment line. It is
      // reported with its leading blanks but without its "\r\n".
      ImportSnortRulesText(set, "# head\n" + good + good + "  " + c.line + "\r\n" + good);
      ADD_FAILURE() << "not stopped";
    } catch (const ESnortImportError& e) {
      EXPECT_EQ(e.LineNumber(), 4);
      EXPECT_EQ(e.LineText(), "  " + c.line);
      EXPECT_EQ(e.Reason(), c.reason);
      const std::string what = e.what();
      EXPECT_NE(what.find("4"), std::string::npos);
      EXPECT_NE(what.find(c.line), std::string::npos);
    }
    // The rules before the bad line stay, and so does the bad line's own rule; the good line after
    // it is never read.
    EXPECT_EQ(set.Rules.Count(), 3);  // two whole rules and the partly filled one
  }
  TIdsRuleset set;
  try {
    // The rule that stops the import keeps every option parsed before the failing ttl.
    ImportSnortRulesText(set, "alert tcp any any -> any 80 (msg:\"kept\"; sid:1; ttl:x;)");
  } catch (const ESnortImportError&) {
  }
  ASSERT_EQ(set.Rules.Count(), 1);
  EXPECT_EQ(set.Rules[0].Msg, "kept");
  EXPECT_EQ(set.Rules[0].DestPortFrom, 80);
}

TEST(SnortImport, UnreadableFileLeavesTheRulesAlone) {
  TTempDir dir;
  TIdsRuleset set;
  set.Rules.Add().Sid = 9;
  // A file that cannot be read throws EInOutError before the existing rules are touched. A
  // readable file then replaces them.
  EXPECT_THROW(ImportSnortRules(set, dir.File("missing.rules")), EInOutError);
  EXPECT_EQ(set.Rules.Count(), 1);
  dir.Write("one.rules", "alert tcp any any -> any any (sid:5;)\n");
  ImportSnortRules(set, dir.File("one.rules"));
  ASSERT_EQ(set.Rules.Count(), 1);
  EXPECT_EQ(set.Rules[0].Sid, 5);
}

// Real third-party rule files: each finishes or stops on the line that the data's README names.
class SnortImportRealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // TARN_SHARED_TESTDATA comes from the build. Without the folder, every test of this fixture is
    // skipped instead of failing.
    dir_ = std::filesystem::path(TARN_SHARED_TESTDATA) / "rules";
    if (!std::filesystem::is_directory(dir_))
      GTEST_SKIP() << "shared rule files not found at " << dir_;
  }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  // Returns the first rule with that sid, or nullptr so that callers can ASSERT_TRUE it before
  // using it.
  static const TIdsRule* BySid(const TIdsRuleset& set, int sid) {
    for (const TIdsRule& r : set.Rules)
      if (r.Sid == sid) return &r;
    return nullptr;
  }
  std::filesystem::path dir_;
};

TEST_F(SnortImportRealFiles, EveryFileFinishesOrStopsWithTheLine) {
  struct Expected {
    int rules;
    int stopLine;  // 0: completes
    const char* word;
  };
  // The rule counts include the partly filled rule of the stopping line, and a stop line of 0
  // means the file is read to its end.
  const std::map<std::string, Expected> known = {
      {"community.rules", {19, 2315, "$FILE_DATA_PORTS"}},
      {"emerging-exploit.rules", {4, 81, "[139,445]"}},
      {"shellcode.rules", {42, 0, ""}},
      {"attack-responses.rules", {17, 0, ""}},
      {"bad-traffic.rules", {12, 0, ""}},
      {"scan.rules", {18, 0, ""}},
  };
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TIdsRuleset set;
    int stopLine = 0;
    try {
      // The empty callback drops warnings, because real files may produce many of them.
      ImportSnortRules(set, entry.path().string(), [](const std::string&) {});
    } catch (const ESnortImportError& e) {
      stopLine = e.LineNumber();
      // This check takes the word between the first two quotes of the reason; for "'[139,445]' is
      // not ..." the second quote is at 10, giving substr(1, 9) = "[139,445]". That word must
      // appear in the stopping line.
      EXPECT_NE(e.LineText().find(e.Reason().substr(1, e.Reason().find('\'', 1) - 1)),
                std::string::npos);
      if (known.count(name)) {
        EXPECT_NE(e.Reason().find(known.at(name).word), std::string::npos);
      }
    }
    if (!known.count(name)) continue;  // any other file only has to finish or stop cleanly
    ++seen;
    EXPECT_EQ(stopLine, known.at(name).stopLine);
    EXPECT_EQ(set.Rules.Count(), known.at(name).rules);
  }
  // All six known files must be present in the folder, so a file missing from the shared data
  // fails this test.
  EXPECT_EQ(seen, 6);
}

TEST_F(SnortImportRealFiles, SpotChecksOfImportedRules) {
  TIdsRuleset bad, scan, responses, shellcode;
  ImportSnortRules(bad, File("bad-traffic.rules"));
  ImportSnortRules(scan, File("scan.rules"));
  ImportSnortRules(responses, File("attack-responses.rules"));
  ImportSnortRules(shellcode, File("shellcode.rules"));

  int emptyRules = 0;
  // A rule counts as empty only if it equals a default TIdsRule in every field.
  for (const TIdsRule& r : bad.Rules) emptyRules += r == TIdsRule{};
  EXPECT_EQ(emptyRules, 3);  // the "<>" lines
  ASSERT_TRUE(BySid(bad, 527));
  EXPECT_EQ(BySid(bad, 527)->Sameip, 1);
  EXPECT_EQ(BySid(bad, 527)->Protocol, 4);
  ASSERT_TRUE(BySid(bad, 1321));
  EXPECT_EQ(BySid(bad, 1321)->Reference, "http://www.isi.edu/in-notes/rfc1122.txt");

  const TIdsRule* myscan = BySid(scan, 613);
  ASSERT_TRUE(myscan);
  EXPECT_EQ(myscan->TTL, 220);
  EXPECT_EQ(myscan->SourcePortFrom, 10101);
  EXPECT_EQ(myscan->Reference, "https://www.whitehats.com/info/IDS439");

  const TIdsRule* root = BySid(responses, 498);
  ASSERT_TRUE(root);
  // The content keeps its "|28|" and "|29|" pipe notation verbatim.
  EXPECT_EQ(root->Content, "uid=0|28|root|29|");
  EXPECT_EQ(root->Msg, "ATTACK-RESPONSES id check returned root");

  const TIdsRule* aaaa = BySid(shellcode, 1394);
  ASSERT_TRUE(aaaa);
  EXPECT_EQ(aaaa->Content, "aaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(aaaa->SourcePortmode, 11);
  EXPECT_EQ(aaaa->Source, segExternal);
}

}  // namespace
}  // namespace tarn
