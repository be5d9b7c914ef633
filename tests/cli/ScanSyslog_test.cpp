// `tarn scan --syslog`: every alert of a shared capture reaches a real rsyslogd once over UDP, TCP
// and a unix socket, as the row's JSON line with the host, facility and severities of tarn.ini;
// two sensors scanning at once into one collector each arrive complete under their own host name;
// targets that are no targets are usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rules/RulesetFile.h"
#include "support/JsonObject.h"
#include "support/Rsyslog.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::TRsyslog;

const std::filesystem::path kCaptures = std::filesystem::path(TARN_SHARED_TESTDATA) / "pcap";

// A sensor's program directory: rules that hit the capture's frames by protocol, with a message
// that JSON and the syslog framing must both keep whole, and [syslog] of its own.
void MakeSensor(const test::TTempDir& home, const std::string& host) {
  std::filesystem::create_directory(home.Path() / "rules");
  std::filesystem::copy_file(std::string(TARN_DATA_DIR) + "/prtdef32.dll",
                             home.File("prtdef32.dll"));
  home.Write("ruleset.rlf", "sensor.isf\n");
  home.Write("tarn.ini", "[network]\nINTERNAL=192.168.0\n[syslog]\nHostName=" + host +
                             "\nFacility=local3\nSeverityDefault=warning\nSeverityVirus=alert\n");
  TIdsRuleset set;
  const std::pair<uint8_t, uint8_t> rules[] = {{6, 0}, {17, 4}, {1, 0}, {2, 4}};
  for (const auto& [protocol, mode] : rules) {
    TIdsRule& rule = set.Rules.Add();
    rule.Protocol = protocol;
    rule.AlertMode = mode;
    rule.Msg = "proto " + std::to_string(protocol) + " \"q\" \\ \t\n <1>1 - x \xe9";
  }
  ASSERT_EQ(SaveRuleset(set, home.File("rules/sensor.isf")), rfOk);
}

std::vector<std::string> ScanArgs(const test::TTempDir& home, const std::string& capture,
                                  const std::vector<std::string>& targets) {
  std::vector<std::string> args = {"scan",     "--home", home.Path().string(), "--read", capture,
                                   "--format", "jsonl"};
  for (const std::string& t : targets) {
    args.push_back("--syslog");
    args.push_back(t);
  }
  return args;
}

// The bodies of one host's lines through one input, sorted; fails on a line that is no such row.
std::vector<std::string> Bodies(const std::vector<test::TSyslogLine>& lines,
                                const std::string& host, const std::string& input) {
  std::vector<std::string> bodies;
  for (const test::TSyslogLine& l : lines) {
    if (l.Host != host || l.Input != input) continue;
    EXPECT_EQ(l.App, "tarn");
    EXPECT_EQ(l.MsgId, "alert");
    const auto body = test::TJsonObject::Parse(l.Body);
    EXPECT_TRUE(body) << l.Body;
    if (!body) continue;
    for (const char* key :
         {"date", "time", "source", "dest", "message", "ruleset", "rule", "alertMode"})
      EXPECT_EQ(body->count(key), 1u) << key << " in " << l.Body;
    // local3 (19): warning (4) for the default alert mode, alert (1) for a virus.
    EXPECT_EQ(l.Pri, body->at("alertMode") == "4" ? "153" : "156") << l.Body;
    bodies.push_back(l.Body);
  }
  std::sort(bodies.begin(), bodies.end());
  return bodies;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ScanSyslog, EveryAlertOfASharedCaptureArrivesOnceOverUdpTcpAndAUnixSocket) {
  if (TRsyslog::Binary().empty()) GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  const std::filesystem::path capture = kCaptures / "lan_mix_windows.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << "no shared test capture " << capture;
  TRsyslog collector;
  ASSERT_EQ(collector.Start(), "");
  test::TTempDir home;
  MakeSensor(home, "sensor-a");

  const auto r = test::RunTool(
      ScanArgs(home, capture.string(), {collector.Udp(), collector.Tcp(), collector.Unix()}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> rows = Sorted(Lines(r.Out));
  ASSERT_GT(rows.size(), 500u);
  for (const std::string& target : {collector.Udp(), collector.Tcp(), collector.Unix()})
    EXPECT_NE(r.Err.find("tarn: syslog " + target + ": " + std::to_string(rows.size()) +
                         " messages delivered, 0 dropped\n"),
              std::string::npos)
        << r.Err;

  const auto lines = collector.WaitForLines(3 * rows.size());
  EXPECT_EQ(lines.size(), 3 * rows.size());
  for (const char* input : {"imudp", "imtcp", "imuxsock"}) {
    SCOPED_TRACE(input);
    // Each row once, byte for byte the line of --format jsonl.
    EXPECT_TRUE(Bodies(lines, "sensor-a", input) == rows);
  }
}

TEST(ScanSyslog, TwoSensorsIntoOneCollectorArriveCompleteUnderTheirOwnHostNames) {
  if (TRsyslog::Binary().empty()) GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  const std::filesystem::path captures[] = {kCaptures / "lan_mix_windows.pcap",
                                            kCaptures / "nmap_80_all.pcap"};
  for (const auto& c : captures)
    if (!std::filesystem::exists(c)) GTEST_SKIP() << "no shared test capture " << c;
  TRsyslog collector;
  ASSERT_EQ(collector.Start(), "");
  test::TTempDir homeA, homeB;
  MakeSensor(homeA, "sensor-a");
  MakeSensor(homeB, "sensor-b");

  // At once: their messages interleave on the collector's one port.
  test::TToolRun a(ScanArgs(homeA, captures[0].string(), {collector.Tcp()}));
  test::TToolRun b(ScanArgs(homeB, captures[1].string(), {collector.Tcp()}));
  const auto ra = a.Finish();
  const auto rb = b.Finish();
  ASSERT_EQ(ra.Status, 0) << ra.Err;
  ASSERT_EQ(rb.Status, 0) << rb.Err;
  const auto rowsA = Sorted(Lines(ra.Out));
  const auto rowsB = Sorted(Lines(rb.Out));
  ASSERT_GT(rowsA.size(), 0u);
  ASSERT_GT(rowsB.size(), 0u);

  const auto lines = collector.WaitForLines(rowsA.size() + rowsB.size());
  EXPECT_EQ(lines.size(), rowsA.size() + rowsB.size());
  EXPECT_TRUE(Bodies(lines, "sensor-a", "imtcp") == rowsA);
  EXPECT_TRUE(Bodies(lines, "sensor-b", "imtcp") == rowsB);
}

TEST(ScanSyslog, ATargetThatIsNoTargetIsAUsageErrorAndARefusedOneIsCounted) {
  test::TTempDir home;
  MakeSensor(home, "sensor-a");
  const std::filesystem::path capture = kCaptures / "nmap_80_all.pcap";
  for (const char* bad : {"tcp:127.0.0.1", "unix:log.sock", "udp:127.0.0.1:0", "ftp:h:21", ""}) {
    SCOPED_TRACE(bad);
    const auto r = test::RunTool(ScanArgs(home, capture.string(), {bad}));
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("bad --syslog target"), std::string::npos) << r.Err;
  }
  const auto missing = test::RunTool({"scan", "--home", home.Path().string(), "--syslog"});
  EXPECT_EQ(missing.Status, 2) << missing.Err;

  if (!std::filesystem::exists(capture)) GTEST_SKIP() << "no shared test capture " << capture;
  TRsyslog nobody;  // a free port nothing listens on
  const auto r = test::RunTool(ScanArgs(home, capture.string(), {nobody.Tcp()}));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const size_t rows = Lines(r.Out).size();
  ASSERT_GT(rows, 0u);
  // One warning for the target, not one per row; every row counted as dropped.
  const std::string warning = "tarn: warning: Syslog target " + nobody.Tcp() + ": cannot connect";
  const size_t at = r.Err.find(warning);
  EXPECT_NE(at, std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find(warning, at + 1), std::string::npos) << r.Err;
  EXPECT_NE(
      r.Err.find(nobody.Tcp() + ": 0 messages delivered, " + std::to_string(rows) + " dropped"),
      std::string::npos)
      << r.Err;
}

}  // namespace
}  // namespace tarn
