/*
 * Tests the snort-mode decoder, which walks VLAN tags, IPv4 and IPv6 headers with options and
 * extension headers to the payload, against a table of built frames. It then checks how non-IP and
 * cut frames are refused, how fragments are handled, and the IPv6 text form. Last come the
 * detection mode's names, its settings-file entry and the monitor's protocol text for frames that
 * are not IP.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/DetectionMode.h"
#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TFrameBuilder;

// The fields each case checks. TTL and IcmpType default to the values most cases expect, so only
// the ICMP cases and the cases that change the TTL list them.
struct TExpected {
  uint8_t IpVersion;
  uint16_t EtherType;
  uint8_t Protocol;
  std::string Source, Dest;
  int32_t SourcePort, DestPort;
  std::string Content;
  uint8_t TTL = 64;
  int16_t IcmpType = -1;
};

struct TCase {
  const char* Name;
  std::vector<uint8_t> Frame;
  TExpected Want;
};

std::vector<TCase> Cases() {
  const std::string payload = "GET / HTTP/1.0";
  return {
      {"plain TCP",
       TFrameBuilder::Tcp().SeqBytes({0, 0, 1, 2}).Payload(payload).Build(),
       {4, 0x0800, 6, "192.168.1.5", "10.0.0.1", 1025, 80, payload}},
      {"IPv4 and TCP options",
       TFrameBuilder::Tcp().IpOptions(2).TcpOptions(3).Payload(payload).Build(),
       {4, 0x0800, 6, "192.168.1.5", "10.0.0.1", 1025, 80, payload}},
      {"802.1Q tagged UDP",
       TFrameBuilder::Udp().Vlan(10).From("10.1.1.1", 5353).To("10.2.2.2", 53).Payload("q").Build(),
       {4, 0x0800, 17, "10.1.1.1", "10.2.2.2", 5353, 53, "q"}},
      {"802.1ad and 802.1Q tagged TCP",
       TFrameBuilder::Tcp().Vlan(100, true).Vlan(10).Payload(payload).Build(),
       {4, 0x0800, 6, "192.168.1.5", "10.0.0.1", 1025, 80, payload}},
      {"UDP with Ethernet padding",
       TFrameBuilder::Udp().Payload("ab").Padding(12).Build(),
       {4, 0x0800, 17, "192.168.1.5", "10.0.0.1", 1025, 80, "ab"}},
      {"ICMP echo",
       TFrameBuilder::Icmp().Ttl(9).Payload("ping").Build(),
       {4, 0x0800, 1, "192.168.1.5", "10.0.0.1", -1, -1, "ping", 9, 8}},
      {"IPv6 TCP after a hop-by-hop header",
       TFrameBuilder::Tcp()
           .Ipv6("2001:db8::1", "fe80::1:2")
           .Ipv6Extension(0, 16)
           .Ttl(3)
           .Payload(payload)
           .Build(),
       {6, 0x86DD, 6, "2001:db8::1", "fe80::1:2", 1025, 80, payload, 3}},
      {"IPv6 first fragment of UDP",
       TFrameBuilder::Udp().Ipv6("::1", "::2").Ipv6Extension(44).Payload("x").Build(),
       {6, 0x86DD, 17, "::1", "::2", 1025, 80, "x"}},
      {"ICMPv6 echo in a VLAN",
       TFrameBuilder::Icmp().Vlan(7).Ipv6("fe80::1", "ff02::1").Payload("p").Build(),
       {6, 0x86DD, 58, "fe80::1", "ff02::1", -1, -1, "p", 64, 128}},
  };
}

TEST(DecodeFrameSnort, FollowsTagsHeadersAndOptionsToThePayload) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const TDecodedPacket p =
        DecodeFrameSnort(c.Frame.data(), c.Frame.size(), static_cast<uint32_t>(c.Frame.size()));
    EXPECT_EQ(p.IpVersion, c.Want.IpVersion);
    EXPECT_EQ(p.EtherType, c.Want.EtherType);
    EXPECT_EQ(p.Protocol, c.Want.Protocol);
    EXPECT_EQ(p.SourceAddress, c.Want.Source);
    EXPECT_EQ(p.DestAddress, c.Want.Dest);
    EXPECT_EQ(p.SourcePortNumber, c.Want.SourcePort);
    EXPECT_EQ(p.DestPortNumber, c.Want.DestPort);
    // The port text is empty exactly when the port number is -1, and otherwise it is the decimal
    // number.
    EXPECT_EQ(p.SourcePort, c.Want.SourcePort < 0 ? "" : std::to_string(c.Want.SourcePort));
    EXPECT_EQ(p.Content, c.Want.Content);
    EXPECT_EQ(p.TTL, c.Want.TTL);
    EXPECT_EQ(p.IcmpType, c.Want.IcmpType);
    // The raw form has the same fields without their texts.
    const TDecodedPacket raw = DecodeFrameSnortRaw(c.Frame.data(), c.Frame.size(), 0);
    EXPECT_TRUE(raw.SourceAddress.empty());
    EXPECT_EQ(raw.DestPortNumber, c.Want.DestPort);
    EXPECT_EQ(raw.Content, c.Want.Content);
  }
}

// The same tagged or optioned frames read at the fixed offsets give other fields: what the
// classic reading has always done, and why the snort reading exists.
TEST(DecodeFrameSnort, ClassicReadingOfTheSameFramesIsUnchanged) {
  // With a VLAN tag the classic reading at fixed offsets finds no source port text.
  const auto tagged = TFrameBuilder::Udp().Vlan(10).Payload("q").Build();
  EXPECT_EQ(DecodeFrame(tagged.data(), tagged.size(), 0).SourcePort, "");
  // An IPv4 option shifts the TCP header, so the classic reading takes option bytes for the source
  // port and leaves EtherType at 0.
  const auto options = TFrameBuilder::Tcp().IpOptions(1).Payload("GET").Build();
  const TDecodedPacket classic = DecodeFrame(options.data(), options.size(), 0);
  EXPECT_EQ(classic.IpVersion, 4);
  EXPECT_EQ(classic.EtherType, 0);
  EXPECT_EQ(classic.SourcePortNumber, 0x0101);  // the options' bytes
  // The content still runs to the frame's end, so the payload is its last 3 bytes.
  EXPECT_EQ(classic.Content.substr(classic.Content.size() - 3), "GET");
}

TEST(DecodeFrameSnort, FramesWithoutAWholeIpHeaderAreNotIp) {
  const auto arp = [] {
    auto f = TFrameBuilder::Tcp().Build();
    // EtherType 0x0806 (ARP) is written over the IPv4 type at bytes 12..13.
    f[12] = 0x08;
    f[13] = 0x06;
    return f;
  }();
  const auto badVersion = [] {
    auto f = TFrameBuilder::Tcp().Build();
    // Byte 14 holds version and header length; 0x55 gives version 5.
    f[14] = 0x55;
    return f;
  }();
  // Each cut falls short of the header it names: 13 < 14 Ethernet bytes, 30 < 14 + 20 for IPv4,
  // and 50 < 14 + 40 for IPv6.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> frames = {
      {"ARP", arp},
      {"cut inside the IPv4 header", TFrameBuilder::Tcp().Truncated(30)},
      {"cut inside the IPv4 options", TFrameBuilder::Tcp().IpOptions(4).Truncated(40)},
      {"cut inside the IPv6 header", TFrameBuilder::Tcp().Ipv6("::1", "::2").Truncated(50)},
      {"cut inside a VLAN tag", TFrameBuilder::Tcp().Vlan(3).Truncated(15)},
      {"IPv4 EtherType with version 5", badVersion},
      {"shorter than an Ethernet header", TFrameBuilder::Tcp().Truncated(13)},
  };
  for (const auto& [name, f] : frames) {
    SCOPED_TRACE(name);
    const TDecodedPacket p = DecodeFrameSnort(f.data(), f.size(), 0);
    EXPECT_EQ(p.IpVersion, 0);
    EXPECT_FALSE(p.HasSourceAddress);
    EXPECT_TRUE(p.SourceAddress.empty());
    EXPECT_EQ(p.DestPortNumber, -1);
    EXPECT_TRUE(p.Content.empty());
  }
  // The EtherType is kept even when the frame is not IP, so the monitor can still name it.
  EXPECT_EQ(DecodeFrameSnort(arp.data(), arp.size(), 0).EtherType, 0x0806);
  EXPECT_EQ(DecodeFrameSnort(nullptr, 0, 0).IpVersion, 0);
}

TEST(DecodeFrameSnort, LaterFragmentsAndCutTransportHeadersHaveNoPorts) {
  // IPv4: fragment offset 100 (in 8-byte units) in the flags word.
  auto v4 = TFrameBuilder::Udp().Payload("abc").Build();
  // Bytes 20..21 are the flags and offset word; offset 100 rather than 0 marks a later fragment,
  // whose data carries no UDP header.
  v4[20] = 0x00;
  v4[21] = 100;
  TDecodedPacket p = DecodeFrameSnort(v4.data(), v4.size(), 0);
  EXPECT_EQ(p.Protocol, 17);
  EXPECT_EQ(p.DestPortNumber, -1);
  EXPECT_EQ(p.Content.size(), 8u + 3u);  // the bytes that would be a UDP header are content

  // Next header 44 is the IPv6 fragment header; the third argument gives it a later offset, as in
  // the IPv4 case.
  const auto v6 =
      TFrameBuilder::Udp().Ipv6("::1", "::2").Ipv6Extension(44, 8, 100).Payload("abc").Build();
  p = DecodeFrameSnort(v6.data(), v6.size(), 0);
  EXPECT_EQ(p.Protocol, 17);
  EXPECT_EQ(p.DestPortNumber, -1);
  EXPECT_EQ(p.Content.size(), 8u + 3u);

  // Cut after the ports: ports but no content; cut inside them: neither.
  const auto tcp = TFrameBuilder::Tcp().Payload("data").Build();
  // Six TCP bytes cover both 2-byte ports but not the rest of the header, so the ports are read
  // and no content is.
  p = DecodeFrameSnort(tcp.data(), 14 + 20 + 6, 0);
  EXPECT_EQ(p.DestPortNumber, 80);
  EXPECT_TRUE(p.Content.empty());
  // Three TCP bytes hold only part of the ports, so neither port is read.
  p = DecodeFrameSnort(tcp.data(), 14 + 20 + 3, 0);
  EXPECT_EQ(p.SourcePortNumber, -1);

  // An extension header that runs past the capture leaves the transport unread.
  const auto longHeader = TFrameBuilder::Tcp().Ipv6("::1", "::2").Ipv6Extension(60, 64).Build();
  p = DecodeFrameSnort(longHeader.data(), 14 + 40 + 20, 0);
  EXPECT_EQ(p.IpVersion, 6);
  EXPECT_EQ(p.Protocol, 60);
  EXPECT_EQ(p.DestPortNumber, -1);
}

TEST(DecodeFrameSnort, Ipv6TextIsTheRecommendedForm) {
  // The expected texts are compressed and lowercase. Leading zeros go, and the longest zero run of
  // two or more groups becomes '::', the first one when runs are equal. A single zero group stays,
  // and an IPv4-mapped address keeps its dotted tail.
  const std::pair<const char*, const char*> cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longest run
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},               // the first of equal runs
      {"FE80::ABCD:0", "fe80::abcd:0"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    // Each address goes in as the source with '::' as the destination; only the source text is
    // checked.
    const auto f = TFrameBuilder::Tcp().Ipv6(in, "::").Build();
    EXPECT_EQ(DecodeFrameSnort(f.data(), f.size(), 0).SourceAddress, want);
  }
}

TEST(DetectionMode, NamesParseBack) {
  for (const TDetectionMode m : {TDetectionMode::Classic, TDetectionMode::Snort})
    EXPECT_EQ(ParseDetectionMode(DetectionModeName(m)), m);
  // Parsing ignores surrounding spaces and letter case, but not extra letters; an empty string
  // names no mode.
  EXPECT_EQ(ParseDetectionMode(" Snort "), TDetectionMode::Snort);
  EXPECT_EQ(ParseDetectionMode("CLASSIC"), TDetectionMode::Classic);
  EXPECT_FALSE(ParseDetectionMode("snorty").has_value());
  EXPECT_FALSE(ParseDetectionMode("").has_value());
}

// [detection] Mode of tarn.ini: classic unless it names snort; a value that names no mode is
// read as classic and said.
TEST(DetectionMode, ReadFromTheSettingsFile) {
  struct TCase {
    const char* File;  // nullptr: no tarn.ini
    TDetectionMode Want;
    bool Problem;
  };
  // A missing file, a missing section or an empty value gives classic without a problem. Section
  // and key names match in any case, and spaces and CRLF line ends are accepted. An unknown name
  // gives classic with a problem.
  const TCase cases[] = {
      {nullptr, TDetectionMode::Classic, false},
      {"[network]\nINTERNAL=10.\n", TDetectionMode::Classic, false},
      {"[detection]\nMode=\n", TDetectionMode::Classic, false},
      {"[detection]\nMode=snort\n", TDetectionMode::Snort, false},
      {"[Detection]\r\nmode = Snort \r\n", TDetectionMode::Snort, false},
      {"[detection]\nMode=classic\n", TDetectionMode::Classic, false},
      {"[detection]\nMode=suricata\n", TDetectionMode::Classic, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File ? c.File : "no file");
    test::TTempDir dir;
    // Without a file only a path is made, so the load meets a missing tarn.ini.
    const std::string ini = c.File ? dir.Write("tarn.ini", c.File) : dir.File("tarn.ini");
    // Pre-filled so that the test shows the load clears the problem text when there is none.
    std::string problem = "left over";
    EXPECT_EQ(LoadDetectionMode(ini, &problem), c.Want);
    EXPECT_EQ(!problem.empty(), c.Problem) << problem;
  }
  // Written back, the mode reads as written, and the other keys stay.
  test::TTempDir dir;
  const std::string ini = dir.Write("tarn.ini", "[network]\nINTERNAL=10.\n");
  // The INTERNAL key checked below must survive the mode being written.
  SaveDetectionMode(ini, TDetectionMode::Snort);
  EXPECT_EQ(LoadDetectionMode(ini), TDetectionMode::Snort);
  EXPECT_NE(test::TTempDir::ReadAll(ini).find("INTERNAL=10."), std::string::npos);
}

// The traffic monitor names a frame that snort mode finds not to be IP by its EtherType; the
// classic reading still reads it as IPv4.
TEST(DetectionMode, MonitorNamesFramesThatAreNotIp) {
  // A path that does not exist; expectations use names.NameOf instead of a literal, so the test
  // holds whatever name that object then gives.
  const TProtocolNames names("/nonexistent/prtdef32.dll");
  std::vector<uint8_t> arp = TFrameBuilder::Udp().Build();
  arp[12] = 0x08, arp[13] = 0x06;
  EXPECT_EQ(ProtocolText(DecodeFrameSnort(arp.data(), arp.size(), 0), names), "ARP");
  EXPECT_EQ(ProtocolText(DecodeFrame(arp.data(), arp.size(), 0), names), names.NameOf(17));
  // Known EtherTypes get their names, 0x05DC (1500) reads as an 802.3 length, and others are shown
  // in hex.
  const struct {
    uint16_t Type;
    const char* Name;
  } types[] = {{0x88CC, "LLDP"}, {0x0800, "IPv4"}, {0x05DC, "802.3"}, {0x88B5, "EtherType 0x88B5"}};
  for (const auto& t : types) EXPECT_EQ(EtherTypeName(t.Type), t.Name);
  // Too short for an EtherType: nothing to name.
  EXPECT_EQ(ProtocolText(DecodeFrameSnort(arp.data(), 10, 0), names), "");
}

}  // namespace
}  // namespace tarn
