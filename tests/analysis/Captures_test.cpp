// Real third-party captures through the decoder and the reference matcher.
#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/Matcher.h"
#include "support/PcapFrames.h"

// Rules are written with designated initializers; the fields left out are meant to stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using test::ReadPcapFrames;
using test::TPcapFrame;

std::string CapturePath(const std::string& name) {
  return std::string(TARN_SHARED_TESTDATA) + "/pcap/" + name;
}

#define SKIP_WITHOUT_CAPTURE(name)                 \
  if (!std::filesystem::exists(CapturePath(name))) \
  GTEST_SKIP() << "shared test capture " << name << " not available (TARN_SHARED_TESTDATA)"

// Hits of a one-set rule list over every frame of a capture.
int CountHits(const std::string& capture, const std::vector<TIdsRule>& rules,
              std::string_view internal) {
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  for (const auto& r : rules) set.Rules.Add(r);
  std::vector<TRuleHit> hits;
  for (const TPcapFrame& f : ReadPcapFrames(CapturePath(capture)))
    MatchRules(sets, DecodeFrame(f.Bytes.data(), f.Bytes.size(), f.WireLength), internal, hits);
  return static_cast<int>(hits.size());
}

// Frames decoded without texts, as the capture paths decode them, get exactly the decoder's own
// texts afterwards, in both modes (IPv6 addresses in snort mode included).
TEST(Captures, TextsAddedAfterDecodingAreTheDecodersOwn) {
  int frames = 0;
  for (const char* name : {"lan_mix_windows.pcap", "http_dns_ethereal.pcap", "nmap_80_all.pcap",
                           "decode_too_small.pcap", "fuzz_l2tp_snaplen58.pcap", "arp_icmp.pcap"}) {
    if (!std::filesystem::exists(CapturePath(name))) continue;
    for (const TPcapFrame& f : ReadPcapFrames(CapturePath(name))) {
      for (const TDetectionMode mode : {TDetectionMode::Classic, TDetectionMode::Snort}) {
        const TDecodedPacket with = DecodeFrame(mode, f.Bytes.data(), f.Bytes.size(), f.WireLength);
        TDecodedPacket raw = DecodeFrameRaw(mode, f.Bytes.data(), f.Bytes.size(), f.WireLength);
        ASSERT_TRUE(raw.SourceAddress.empty() && raw.SourcePort.empty());
        AddTexts(raw);
        SCOPED_TRACE(std::string(name) + " frame " + std::to_string(frames));
        EXPECT_EQ(raw.SourceAddress, with.SourceAddress);
        EXPECT_EQ(raw.DestAddress, with.DestAddress);
        EXPECT_EQ(raw.SourcePort, with.SourcePort);
        EXPECT_EQ(raw.DestPort, with.DestPort);
      }
      ++frames;
    }
  }
  if (frames == 0) GTEST_SKIP() << "shared test captures not available (TARN_SHARED_TESTDATA)";
}

// Each frame sits in a buffer of exactly its captured size, so a sanitizer build reports any
// read past the captured bytes.
TEST(Captures, RuntAndTruncatedFramesDecodeWithinTheCapturedBytes) {
  for (const char* name : {"decode_too_small.pcap", "fuzz_l2tp_snaplen58.pcap", "arp_icmp.pcap",
                           "malware_http_caplen_lt_len.pcap"}) {
    SKIP_WITHOUT_CAPTURE(name);
    int frames = 0;
    for (const TPcapFrame& f : ReadPcapFrames(CapturePath(name))) {
      const size_t cap = f.Bytes.size();
      const TDecodedPacket p = DecodeFrame(f.Bytes.data(), cap, f.WireLength);
      SCOPED_TRACE(std::string(name) + " frame " + std::to_string(frames));
      EXPECT_EQ(p.Content.size(), cap > 35 ? cap - 35 : 0);
      EXPECT_EQ(p.WireLength, f.WireLength & 0xFFFF);
      EXPECT_EQ(p.SourceAddress.empty(), cap < 30);
      EXPECT_EQ(p.DestAddress.empty(), cap < 34);
      if (cap < 46) {
        EXPECT_EQ(p.Ack, 0);
      }
      ++frames;
    }
    EXPECT_GT(frames, 0) << name;
  }
}

TEST(Captures, WireLengthOfTheFuzzCaptureIsCutTo16Bits) {
  SKIP_WITHOUT_CAPTURE("fuzz_l2tp_snaplen58.pcap");
  for (const TPcapFrame& f : ReadPcapFrames(CapturePath("fuzz_l2tp_snaplen58.pcap"))) {
    ASSERT_EQ(f.WireLength, 262144u);
    EXPECT_EQ(DecodeFrame(f.Bytes.data(), f.Bytes.size(), f.WireLength).WireLength, 0);
  }
}

TEST(Captures, SameipTcpRuleFiresOnEveryFrameOfALoopbackSession) {
  SKIP_WITHOUT_CAPTURE("sameip_mysql.pcap");
  EXPECT_EQ(CountHits("sameip_mysql.pcap", {TIdsRule{.Protocol = 6, .Sameip = 1}}, "192.168.1"),
            57);
  // The protocol "IP" (4) does not stand for IPv4 traffic in general.
  EXPECT_EQ(CountHits("sameip_mysql.pcap", {TIdsRule{.Protocol = 4, .Sameip = 1}}, "192.168.1"), 0);
}

TEST(Captures, ShellcodeContentFromOutsideToInside) {
  SKIP_WITHOUT_CAPTURE("smb_spoolss_aaaa.pcap");
  const TIdsRule rule{.Source = 1,
                      .Dest = 2,
                      .SourcePortmode = 11,
                      .SourcePortFrom = 80,
                      .Protocol = 6,
                      .Content = "aaaaaaaaaaaaaaaaaaaaa"};
  EXPECT_EQ(CountHits("smb_spoolss_aaaa.pcap", {rule}, "172.31.222.1"), 3);
  // With the whole subnet internal, the source is no longer external.
  EXPECT_EQ(CountHits("smb_spoolss_aaaa.pcap", {rule}, "172.31.222"), 0);
}

TEST(Captures, OnlyTheFirstHexSectionIsDecoded) {
  SKIP_WITHOUT_CAPTURE("nmap_80_all.pcap");
  const TIdsRule decoded{.Protocol = 6, .Content = "User-Agent|3a| Mozilla/5.0 (compatible; Nmap"};
  const TIdsRule literal{.Protocol = 6,
                         .Content = "User-Agent|3a| Mozilla/5.0 (compatible|3b| Nmap"};
  EXPECT_GT(CountHits("nmap_80_all.pcap", {decoded}, ""), 0);
  EXPECT_EQ(CountHits("nmap_80_all.pcap", {literal}, ""), 0);
}

}  // namespace
}  // namespace tarn
