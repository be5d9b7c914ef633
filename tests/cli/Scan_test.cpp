// `tarn scan` end to end: a small program directory and a capture made by the test, the alert
// rows in every form, monitor rows, the summary, argument errors, SIGINT on a live interface, a
// live interface that goes away, and the real third-party captures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureHandle.h"
#include "rules/RulesetFile.h"
#include "support/FrameBuilder.h"
#include "support/NetNamespace.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::RunTool;
using test::TFrameBuilder;

constexpr int64_t kT0 = 1700000000;  // 14.11.2023 22:13:20 UTC

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home_.Path() / "rules");
    std::filesystem::copy_file(std::string(TARN_DATA_DIR) + "/prtdef32.dll",
                               home_.File("prtdef32.dll"));
    home_.Write("tarn.ini", "[network]\nINTERNAL=10.0.0\n");
    home_.Write("ruleset.rlf", "test.isf\n");

    TIdsRuleset set;
    TIdsRule& web = set.Rules.Add();
    web.Protocol = 6;
    web.DestPortmode = 1;
    web.DestPortFrom = 80;
    web.Content = "attack";
    web.Msg = "web\tattack\\x";  // written escaped in tsv and text
    web.AlertMode = 3;
    TIdsRule& inbound = set.Rules.Add();
    inbound.Protocol = 17;
    inbound.Dest = 2;  // internal
    inbound.Msg = "to internal";
    ASSERT_EQ(SaveRuleset(set, home_.File("rules/test.isf")), rfOk);

    const std::vector<std::vector<uint8_t>> frames = {
        TFrameBuilder::Tcp()
            .From("192.168.1.5", 1025)
            .To("10.0.0.1", 80)
            .Payload("GET attack")
            .Build(),
        TFrameBuilder::Udp().From("10.9.9.9", 53).To("10.0.0.7", 53).Build(),
        TFrameBuilder::Tcp().To("10.0.0.1", 81).Payload("attack").Build(),  // wrong port
        TFrameBuilder::Udp().From("10.9.9.9", 53).To("172.16.0.1", 53).Build(),
    };
    test::TPcapWriter writer(home_.File("in.pcap"));
    for (size_t i = 0; i < frames.size(); ++i) {
      writer.Add(frames[i], 0, kT0 + static_cast<int64_t>(i));
      bytes_ += frames[i].size();
    }
  }

  std::vector<std::string> Scan(std::vector<std::string> extra) {
    std::vector<std::string> args = {"scan", "--home", home_.Path().string(), "--read",
                                     home_.File("in.pcap")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  test::TTempDir home_;
  size_t bytes_ = 0;
};

TEST_F(ScanTest, AlertRowsAsTabSeparatedValues) {
  struct TCase {
    std::vector<std::string> Extra;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {{"--format", "tsv"},
       {"14.11.2023\t22:13:20\t192.168.1.5\t10.0.0.1\tweb\\tattack\\\\x\t1\t0\t3",
        "14.11.2023\t22:13:21\t10.9.9.9\t10.0.0.7\tto internal\t1\t1\t0"}},
      // --internal wins over tarn.ini.
      {{"--format=tsv", "--internal", "172.16"},
       {"14.11.2023\t22:13:20\t192.168.1.5\t10.0.0.1\tweb\\tattack\\\\x\t1\t0\t3",
        "14.11.2023\t22:13:23\t10.9.9.9\t172.16.0.1\tto internal\t1\t1\t0"}},
      {{"--format", "tsv", "--count", "1"},
       {"14.11.2023\t22:13:20\t192.168.1.5\t10.0.0.1\tweb\\tattack\\\\x\t1\t0\t3"}},
      // A capture filter passes over the frames it does not take; --count counts those taken.
      {{"--format", "tsv", "--filter", "udp"},
       {"14.11.2023\t22:13:21\t10.9.9.9\t10.0.0.7\tto internal\t1\t1\t0"}},
      {{"--format", "tsv", "--filter", "host 10.0.0.7 or tcp dst port 80", "--count", "2"},
       {"14.11.2023\t22:13:20\t192.168.1.5\t10.0.0.1\tweb\\tattack\\\\x\t1\t0\t3",
        "14.11.2023\t22:13:21\t10.9.9.9\t10.0.0.7\tto internal\t1\t1\t0"}},
      {{"--format", "tsv", "--filter", "icmp"}, {}},
  };
  for (const TCase& c : cases) {
    const auto r = RunTool(Scan(c.Extra));
    SCOPED_TRACE(r.Err);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(Lines(r.Out), c.Rows);
  }
}

TEST_F(ScanTest, SummaryCountsFramesAlertsAndWireBytes) {
  const auto r = RunTool(Scan({}));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("2 Rules from 2 Sets loaded"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("4 frames, 2 alerts, " + std::to_string(bytes_) + " bytes, 0 dropped"),
            std::string::npos)
      << r.Err;
  // The temporary rules are created in the program directory, as the workstation does.
  EXPECT_TRUE(std::filesystem::exists(home_.File("tmprules.isf")));
}

// Sets that do not load are named on standard error, one line each, and the scan goes on with
// the others.
TEST_F(ScanTest, SetsThatDoNotLoadAreNamed) {
  home_.Write("rules/damaged.isf", "not a rule set");
  home_.Write("ruleset.rlf", "test.isf\nmissing.isf\ndamaged.isf\n");
  const auto r = RunTool(Scan({}));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const std::string rules = home_.File("rules") + "/";
  EXPECT_NE(r.Err.find("tarn: warning: Ruleset \"" + rules +
                       "missing.isf\" not loaded: The file was not found.\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("tarn: warning: Ruleset \"" + rules + "damaged.isf\" not loaded: "),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("2 Rules from 4 Sets loaded"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("4 frames, 2 alerts"), std::string::npos) << r.Err;
}

// Control bytes from rules never reach the terminal raw: escape sequences in a message come out
// as \xNN in text, tsv and `tarn show`, and JSON lines keeps its own \u escapes.
// The human-readable form shows each byte as the windows do (Windows-1252, here in UTF-8) and
// escapes every control character, C1 included; tsv keeps the bytes and escapes the C0 ones.
TEST_F(ScanTest, ControlBytesInMessagesAreEscaped) {
  TIdsRuleset set;
  TIdsRule& rule = set.Rules.Add();
  rule.Protocol = 17;
  rule.Msg = std::string("red \x1b[31m bell \x07 del \x7f nul ") + '\0' + " \xe9 \x80 \x9b \x81";
  ASSERT_EQ(SaveRuleset(set, home_.File("rules/test.isf")), rfOk);
  const std::string c0 = "red \\x1b[31m bell \\x07 del \\x7f nul \\x00 ";
  const std::string text = c0 + "\xc3\xa9 \xe2\x82\xac \xe2\x80\xba \\x81";
  const std::string tsv = c0 + "\xe9 \x80 \x9b \x81";
  for (const auto& [format, escaped] : {std::pair{"text", text}, std::pair{"tsv", tsv}}) {
    const auto r = RunTool(Scan({"--format", format, "--count", "2"}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find(escaped), std::string::npos) << format << ": " << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << format;
    EXPECT_EQ(r.Out.find('\x7f'), std::string::npos) << format;
  }
  const auto json = RunTool(Scan({"--format", "jsonl", "--count", "2"}));
  EXPECT_NE(json.Out.find("red \\u001b[31m bell \\u0007 del \\u007f nul \\u0000 \\u00e9 "
                          "\\u0080 \\u009b \\u0081"),
            std::string::npos)
      << json.Out;
  const auto show = RunTool({"show", home_.File("rules/test.isf")});
  ASSERT_EQ(show.Status, 0) << show.Err;
  EXPECT_NE(show.Out.find(text), std::string::npos) << show.Out;
  EXPECT_EQ(show.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(show.Out.find('\x9b'), std::string::npos);
}

TEST_F(ScanTest, TextAndJsonForms) {
  const auto text = RunTool(Scan({"--format", "text"}));
  ASSERT_EQ(text.Status, 0) << text.Err;
  const auto lines = Lines(text.Out);
  ASSERT_EQ(lines.size(), 2u);
  // The padded columns first, the message last.
  EXPECT_EQ(lines[0],
            "14.11.2023  22:13:20  192.168.1.5      10.0.0.1         1    0      3    "
            "web\\tattack\\\\x");

  const auto json = RunTool(Scan({"--format", "jsonl"}));
  ASSERT_EQ(json.Status, 0) << json.Err;
  EXPECT_EQ(Lines(json.Out)[0],
            "{\"date\":\"14.11.2023\",\"time\":\"22:13:20\",\"source\":\"192.168.1.5\","
            "\"dest\":\"10.0.0.1\",\"message\":\"web\\tattack\\\\x\",\"ruleset\":1,\"rule\":0,"
            "\"alertMode\":3}");
}

TEST_F(ScanTest, MonitorPrintsOneRowPerFrame) {
  const auto r = RunTool(Scan({"--monitor"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t tab = lines[0].find('\t', start);
    fields.push_back(lines[0].substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  ASSERT_EQ(fields.size(), 10u) << lines[0];
  const std::vector<std::string> head(fields.begin(), fields.begin() + 9);
  EXPECT_EQ(head, (std::vector<std::string>{"14.11.2023  22:13:20", "TCP", "192.168.1.5", "1025",
                                            "10.0.0.1", "80", "64", "0", "0"}));
  EXPECT_TRUE(fields[9].ends_with("GET attack")) << fields[9];
  EXPECT_TRUE(Lines(r.Out)[1].find("\tUDP\t10.9.9.9\t\t10.0.0.7\t\t") != std::string::npos)
      << Lines(r.Out)[1];
  EXPECT_NE(r.Err.find("4 frames, 2 alerts"), std::string::npos) << r.Err;
}

TEST_F(ScanTest, WrongUseAndMissingFilesFail) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Message;
  };
  const std::string home = home_.Path().string();
  const TCase cases[] = {
      {{"scan"}, 2, "give either --read FILE or --interface NAME"},
      {{"scan", "--read", "a", "--interface", "lo"}, 2, "give either"},
      {{"scan", "--read", home_.File("in.pcap"), "--format", "xml"}, 2, "--format must be"},
      {{"scan", "--read", home_.File("in.pcap"), "--count", "-1"}, 2, "--count needs"},
      {{"scan", "--read", home_.File("in.pcap"), "--bogus"}, 2, "unknown option --bogus"},
      {{"scan", "--read"}, 2, "--read needs a value"},
      {{"scan", "--home", home, "--read", home_.File("none.pcap")},
       1,
       "cannot read capture file '" + home_.File("none.pcap") + "'"},
      {{"scan", "--home", home, "--read", home_.File("tarn.ini")}, 1, "cannot read capture file"},
      {{"scan", "--home", home_.File("nowhere"), "--read", home_.File("in.pcap")},
       1,
       "is not a folder"},
      {{"scan", "--home", home, "--interface", "tarn-nosuch0"},
       1,
       "Cannot Open Adapter \"tarn-nosuch0\": "},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      // A filter that libpcap cannot compile stops the scan before anything is read.
      {{"scan", "--home", home, "--read", home_.File("in.pcap"), "--filter", "tcp port"},
       2,
       "bad capture filter 'tcp port': "},
      {{"scan", "--home", home, "--read", home_.File("in.pcap"), "--filter", "frobnicate"},
       2,
       "bad capture filter 'frobnicate': "},
  };
  for (const TCase& c : cases) {
    const auto r = RunTool(c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Args.back() << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

// libpcap's netfilter pseudo-devices are refused before anything is opened: with the capture
// rights, opening them would bind a log group or queue ahead of its real consumer. Root opens
// them without the check, so a scan that got as far as reading would run until killed.
TEST_F(ScanTest, PseudoDevicesAreRefusedBeforeAnythingIsOpened) {
  for (const std::string device : {"nflog", "nfqueue"}) {
    SCOPED_TRACE(device);
    const auto r = RunTool({"scan", "--home", home_.Path().string(), "--interface", device},
                           std::chrono::seconds(20));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("tarn scan: Cannot Open Adapter \"" + device + "\": " + device +
                         ": refused: no such network interface"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find(" loaded"), std::string::npos)
        << "the scan went on past the open: " << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

// A device or FIFO named as a rule set, or as ruleset.rlf itself, is never read: the set is one
// warning and the scan goes on. Read, the FIFO would block the scan and /dev/zero never end.
TEST_F(ScanTest, DeviceOrFifoAsRuleSetIsAWarning) {
  ASSERT_EQ(::mkfifo(home_.File("rules/fifo.isf").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", home_.File("rules/zero.isf"));
  home_.Write("ruleset.rlf", "fifo.isf\ntest.isf\nzero.isf\n");
  auto r = RunTool(Scan({}), std::chrono::seconds(20));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const std::string rules = home_.File("rules") + "/";
  for (const char* name : {"fifo.isf", "zero.isf"})
    EXPECT_NE(r.Err.find("tarn: warning: Ruleset \"" + rules + name +
                         "\" not loaded: It is not a regular file.\n"),
              std::string::npos)
        << r.Err;
  EXPECT_NE(r.Err.find("2 Rules from 4 Sets loaded"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("4 frames, 2 alerts"), std::string::npos) << r.Err;

  // A FIFO list names no sets, as a missing one: only the temporary rules load.
  std::filesystem::remove(home_.File("ruleset.rlf"));
  ASSERT_EQ(::mkfifo(home_.File("ruleset.rlf").c_str(), 0600), 0);
  r = RunTool(Scan({}), std::chrono::seconds(20));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("0 Rules from 1 Sets loaded"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("4 frames, 0 alerts"), std::string::npos) << r.Err;
}

TEST_F(ScanTest, TruncatedCaptureReportsTheReadErrorAfterItsFrames) {
  const std::string path = home_.File("in.pcap");
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
  const auto r = RunTool(Scan({"--format", "tsv"}));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(Lines(r.Out).size(), 2u);  // both alerts come before the cut frame
  EXPECT_NE(r.Err.find("3 frames"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("truncated"), std::string::npos) << r.Err;
}

TEST_F(ScanTest, InterruptEndsALiveScanWithTheSummary) {
  std::string message, reason;
  if (!CaptureOpen("lo", true, message, &reason)) {
    GTEST_SKIP() << "live capture needs root or cap_net_raw,cap_net_admin: " << reason;
  }
  test::TToolRun run({"scan", "--home", home_.Path().string(), "--interface", "lo"});
  // The tool reports the loaded sets once an interrupt no longer kills it outright.
  ASSERT_TRUE(run.WaitForErr(" loaded"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Signal(SIGINT);
  const auto r = run.Finish();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find(" frames, "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("(kernel: "), std::string::npos) << r.Err;
}

// The interface deleted under a live scan (in a network namespace of the test's own) ends it
// at once, with exit status 1 and libpcap's reason.
TEST_F(ScanTest, InterfaceThatGoesAwayEndsTheScanWithTheReason) {
  test::TNetNamespace ns;
  if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
  std::optional<test::TToolRun> run;
  {
    // Started inside, the tool captures inside.
    test::TNetNamespace::TEnter inside(ns);
    ASSERT_TRUE(inside.Entered());
    run.emplace(std::vector<std::string>{"scan", "--home", home_.Path().string(), "--interface",
                                         test::TNetNamespace::kCaptureEnd});
  }
  ASSERT_TRUE(run->WaitForMapping("socket:[")) << "the adapter was never opened";
  ASSERT_TRUE(ns.Ip({"link", "del", test::TNetNamespace::kCaptureEnd}));
  // Without an end of its own the scan would run until interrupted.
  ASSERT_TRUE(run->WaitForErr("PacketRecievePacket failed"))
      << "the scan went on without its interface";
  const auto r = run->Finish();
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("tarn scan: Read Error: PacketRecievePacket failed: The interface "),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find(" frames, "), std::string::npos) << "the summary comes first: " << r.Err;
}

// An INTERNAL in CIDR form means the prefix it stands for, from --internal as from tarn.ini, over
// a real LAN capture (192.168.0.1, .10, .13, .255 and multicast); a value that can match no
// address is said once and the scan goes on.
TEST(ScanInternalNetwork, CidrFormsMeanTheirPrefixOverARealCapture) {
  const std::filesystem::path capture =
      std::filesystem::path(TARN_SHARED_TESTDATA) / "pcap" / "lan_mix_windows.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << "no shared test capture " << capture;
  test::TTempDir home;
  std::filesystem::create_directory(home.Path() / "rules");
  home.Write("ruleset.rlf", "lan.isf\n");
  TIdsRuleset set;
  for (const uint8_t protocol : {1, 2, 6, 17}) {
    TIdsRule& rule = set.Rules.Add();
    rule.Source = 2;  // internal
    rule.Protocol = protocol;
    rule.Msg = "from inside";
  }
  ASSERT_EQ(SaveRuleset(set, home.File("rules/lan.isf")), rfOk);
  auto scan = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "scan", "--home", home.Path().string(), "--read", capture.string(), "--format", "tsv"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  };
  auto sources = [](const std::string& out) {
    std::set<std::string> seen;
    for (const std::string& row : Lines(out)) seen.insert(row.substr(20, row.find('\t', 20) - 20));
    return seen;
  };

  struct TCase {
    const char* Cidr;
    const char* Prefix;
    std::set<std::string> Sources;
  };
  const TCase cases[] = {
      {"192.168.0.0/24", "192.168.0.", {"192.168.0.1", "192.168.0.10", "192.168.0.13"}},
      {"192.168.0.1/32", "192.168.0.1.", {"192.168.0.1"}},
      {"0.0.0.0/0",
       "",
       {"0.0.0.0", "157.56.106.184", "192.168.0.1", "192.168.0.10", "192.168.0.13",
        "64.71.255.204"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cidr);
    const auto cidr = scan({"--internal", c.Cidr});
    EXPECT_EQ(cidr.Status, 0) << cidr.Err;
    EXPECT_EQ(cidr.Err.find("warning"), std::string::npos) << cidr.Err;
    EXPECT_EQ(sources(cidr.Out), c.Sources);
    // Whole runs of rows compared; their difference would be too long to print.
    EXPECT_TRUE(cidr.Out == scan({"--internal", c.Prefix}).Out) << "as --internal " << c.Prefix;
    home.Write("tarn.ini", std::string("[network]\nINTERNAL=") + c.Cidr + "\n");
    EXPECT_TRUE(scan({}).Out == cidr.Out) << "from tarn.ini";
  }
  // The bare address is a prefix of .10 and .13 as well.
  EXPECT_EQ(sources(scan({"--internal", "192.168.0.1"}).Out),
            (std::set<std::string>{"192.168.0.1", "192.168.0.10", "192.168.0.13"}));

  for (const bool fromIni : {false, true}) {
    SCOPED_TRACE(fromIni ? "tarn.ini" : "--internal");
    home.Write("tarn.ini", "[network]\nINTERNAL=192.168.0.0/20\n");
    const auto refused = fromIni ? scan({}) : scan({"--internal", "192.168.0.0/20"});
    EXPECT_EQ(refused.Status, 0) << refused.Err;
    const std::string warning =
        "tarn: warning: INTERNAL \"192.168.0.0/20\" can match no address (the length of a "
        "network in CIDR form must be /0, /8, /16, /24 or /32); accepted forms: ";
    const size_t at = refused.Err.find(warning);
    EXPECT_NE(at, std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Err.find(warning, at + 1), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find(" frames, 0 alerts, "), std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Out, "");
  }
}

TEST(ScanRealCaptures, EveryCaptureIsReadWithoutError) {
  const std::filesystem::path root = std::filesystem::path(TARN_SHARED_TESTDATA);
  if (!std::filesystem::is_directory(root / "pcap")) {
    GTEST_SKIP() << "no shared test captures at " << root;
  }
  // The shellcode rules catch the long runs of 'a' in the print spooler session.
  test::TTempDir home;
  std::filesystem::create_directory(home.Path() / "rules");
  std::filesystem::copy_file(root / "rules" / "shellcode.rules",
                             home.Path() / "rules" / "shellcode.rules");
  const auto imported = RunTool({"import", home.File("rules/shellcode.rules")});
  ASSERT_EQ(imported.Status, 0) << imported.Err;
  home.Write("ruleset.rlf", "shellcode.isf\n");
  home.Write("tarn.ini", "[network]\nINTERNAL=172.31.222.1\n");

  for (const auto& entry : std::filesystem::directory_iterator(root / "pcap")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    for (const char* format : {"tsv", "jsonl"}) {
      const auto r = RunTool({"scan", "--home", home.Path().string(), "--read",
                              entry.path().string(), "--format", format});
      EXPECT_EQ(r.Status, 0) << r.Err;
      EXPECT_EQ(r.Err.find("error"), std::string::npos) << r.Err;
      if (name == "smb_spoolss_aaaa.pcap") {
        EXPECT_NE(r.Err.find("37 frames, 3 alerts"), std::string::npos) << r.Err;
        EXPECT_EQ(Lines(r.Out).size(), 3u);
      }
    }
    const auto monitor = RunTool(
        {"scan", "--home", home.Path().string(), "--read", entry.path().string(), "--monitor"});
    EXPECT_EQ(monitor.Status, 0) << monitor.Err;
    EXPECT_NE(monitor.Err.find(std::to_string(Lines(monitor.Out).size()) + " frames"),
              std::string::npos)
        << monitor.Err;
  }
}

}  // namespace
}  // namespace tarn
