// `tarn scan` in snort mode end to end: traffic over IPv6 with VLAN tags and extension headers
// raises the same rows as the same traffic untagged over IPv4, the mode comes from tarn.ini
// unless --mode names one, and the summary line names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rules/RulesetFile.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::RunTool;
using test::TFrameBuilder;

constexpr int64_t kT0 = 1700000000;

// One conversation step, written once for both networks.
struct TStep {
  uint8_t Protocol;  // 6 or 17
  int From, To;      // host numbers: below 100 internal, from 100 external
  uint16_t SourcePort, DestPort;
  std::string Payload;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

std::string Ipv4Of(int host) {
  return (host < 100 ? "10.0.0." : "192.168.7.") + std::to_string(host);
}
std::string Ipv6Of(int host) {
  return (host < 100 ? "2001:db8::" : "2001:db9::") + std::to_string(host);
}

class ScanSnortModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home_.Path() / "rules");
    std::filesystem::copy_file(std::string(TARN_DATA_DIR) + "/prtdef32.dll",
                               home_.File("prtdef32.dll"));
    home_.Write("tarn.ini", "[detection]\nMode=snort\n");
    home_.Write("ruleset.rlf", "test.isf\n");
    TIdsRuleset set;
    // A payload pattern within the payload's first bytes: the window counts from the payload.
    TIdsRule& web = set.Rules.Add();
    web.Protocol = 6, web.DestPortmode = 1, web.DestPortFrom = 80;
    web.Content = "GET /admin", web.Depth = 10, web.Msg = "admin page";
    // A port test on UDP.
    TIdsRule& dns = set.Rules.Add();
    dns.Protocol = 17, dns.DestPortmode = 1, dns.DestPortFrom = 53;
    dns.Content = "|01 00 00 01|", dns.Msg = "dns query";
    // "ip" to an internal host: every IP frame, whatever its transport.
    TIdsRule& inbound = set.Rules.Add();
    inbound.Protocol = 4, inbound.Source = 1, inbound.Dest = 2, inbound.Msg = "inbound";
    // nocase with a capital written in hex.
    TIdsRule& shout = set.Rules.Add();
    shout.Protocol = 6, shout.Content = "|53|HELL", shout.Nocase = 1, shout.Msg = "shell";
    // The same address on both ends.
    TIdsRule& land = set.Rules.Add();
    land.Protocol = 17, land.Sameip = 1, land.Msg = "same address";
    ASSERT_EQ(SaveRuleset(set, home_.File("rules/test.isf")), rfOk);
  }

  // The conversation as untagged IPv4 and as IPv6 with tags and extension headers.
  void WriteCaptures() {
    const std::vector<TStep> steps = {
        {6, 101, 5, 40000, 80, "GET /admin HTTP/1.0"},
        {6, 5, 101, 80, 40000, "HTTP/1.0 200 OK"},
        {17, 102, 6, 5353, 53, std::string("\x12\x34\x01\x00\x00\x01", 6)},
        {17, 6, 102, 53, 5353, std::string("\x12\x34\x81\x80\x00\x01", 6)},
        {6, 103, 7, 1234, 23, "echo; sHeLl"},
        {6, 103, 7, 1234, 8080, "GET /admin later"},  // no port 80
        {17, 8, 8, 9, 9, "x"},
    };
    test::TPcapWriter v4(home_.File("v4.pcap"));
    test::TPcapWriter v6(home_.File("v6.pcap"));
    for (size_t i = 0; i < steps.size(); ++i) {
      const TStep& s = steps[i];
      const auto base = [&s] {
        return s.Protocol == 6 ? TFrameBuilder::Tcp() : TFrameBuilder::Udp();
      };
      const int64_t when = kT0 + static_cast<int64_t>(i);
      v4.Add(base()
                 .From(Ipv4Of(s.From), s.SourcePort)
                 .To(Ipv4Of(s.To), s.DestPort)
                 .Payload(s.Payload)
                 .Build(),
             0, when);
      TFrameBuilder six = base().From("0.0.0.0", s.SourcePort).To("0.0.0.0", s.DestPort);
      six.Ipv6(Ipv6Of(s.From), Ipv6Of(s.To)).Payload(s.Payload).Vlan(static_cast<uint16_t>(i + 1));
      if (i % 2 == 1) six.Vlan(7, true);
      if (i % 3 == 0) six.Ipv6Extension(0).Ipv6Extension(60, 16);
      v6.Add(six.Build(), 0, when);
    }
  }

  test::TToolResult Scan(const std::string& capture, const std::string& internal,
                         std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"scan",
                                     "--home",
                                     home_.Path().string(),
                                     "--read",
                                     home_.File(capture),
                                     "--internal",
                                     internal,
                                     "--format",
                                     "tsv"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  test::TTempDir home_;
};

TEST_F(ScanSnortModeTest, TaggedIpv6RaisesTheRowsOfPlainIpv4) {
  WriteCaptures();
  const auto v4 = Scan("v4.pcap", "10.0.0.");
  const auto v6 = Scan("v6.pcap", "2001:db8:");
  ASSERT_EQ(v4.Status, 0) << v4.Err;
  ASSERT_EQ(v6.Status, 0) << v6.Err;
  EXPECT_NE(v4.Err.find("tarn: detection mode snort"), std::string::npos) << v4.Err;

  // The IPv4 rows with their addresses written as the IPv6 ones.
  std::string mapped = v4.Out;
  for (int host : {5, 6, 7, 8, 101, 102, 103}) {
    const std::string from = "\t" + Ipv4Of(host) + "\t", to = "\t" + Ipv6Of(host) + "\t";
    for (size_t at = mapped.find(from); at != std::string::npos; at = mapped.find(from, at))
      mapped.replace(at, from.size(), to);
  }
  EXPECT_EQ(v6.Out, mapped);
  // Every rule raised its rows: the payload window, the UDP port, "ip", the folded hex capital
  // and sameip.
  std::map<std::string, int> byMessage;
  for (const std::string& line : Lines(v6.Out)) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 8u) << line;
    ++byMessage[f[4]];
  }
  const std::map<std::string, int> want = {
      {"admin page", 1}, {"dns query", 1}, {"inbound", 4}, {"shell", 1}, {"same address", 1}};
  EXPECT_EQ(byMessage, want) << v6.Out;
}

TEST_F(ScanSnortModeTest, ModeOptionWinsOverTheSettingsFile) {
  WriteCaptures();
  // Classic reads the tagged IPv6 frames at IPv4's offsets: none of the rows above.
  const auto classic = Scan("v6.pcap", "2001:db8:", {"--mode", "classic"});
  ASSERT_EQ(classic.Status, 0) << classic.Err;
  EXPECT_EQ(classic.Err.find("detection mode"), std::string::npos) << classic.Err;
  EXPECT_EQ(classic.Out.find("admin page"), std::string::npos) << classic.Out;
  EXPECT_EQ(classic.Out.find("dns query"), std::string::npos) << classic.Out;

  const auto wrong = Scan("v4.pcap", "10.0.0.", {"--mode", "suricata"});
  EXPECT_EQ(wrong.Status, 2);
  EXPECT_NE(wrong.Err.find("--mode takes classic or snort"), std::string::npos) << wrong.Err;

  home_.Write("tarn.ini", "[detection]\nMode=fast\n");
  const auto unknown = Scan("v4.pcap", "10.0.0.");
  EXPECT_EQ(unknown.Status, 0) << unknown.Err;
  EXPECT_NE(unknown.Err.find("names no detection mode"), std::string::npos) << unknown.Err;
  EXPECT_EQ(unknown.Out.find("dns query"), std::string::npos) << unknown.Out;
}

}  // namespace
}  // namespace tarn
