// The reference matcher under both detection modes, over frames read by the decoder of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/Matcher.h"
#include "support/FrameBuilder.h"

// Rules are written with designated initializers; the fields left out are meant to stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using test::TFrameBuilder;

// Checks that the same rule and frame can be judged differently by the classic and Snort detection
// modes, and that each difference is the intended one. Matches decodes a built frame with the
// decoder of the chosen mode, puts the single rule into a one-set collection, runs MatchRules and
// reports whether any hit came back. The table test runs every TCase through both modes and
// compares the results with the expected pair. The two smaller tests check sameip on IPv6
// addresses and call ContentWindow directly with a 10-byte length to pin how Snort turns offset
// and depth into a window.
bool Matches(const TIdsRule& rule, const std::vector<uint8_t>& frame, TDetectionMode mode,
             std::string_view internal = "192.168.1") {
  // The built frame is complete, so its captured length and its wire length are both its size.
  const auto size = static_cast<uint32_t>(frame.size());
  // The decoder must belong to the same mode as the matcher, because the two decoders can place
  // the payload differently for the same bytes.
  const TDecodedPacket packet = mode == TDetectionMode::Snort
                                    ? DecodeFrameSnort(frame.data(), frame.size(), size)
                                    : DecodeFrame(frame.data(), frame.size(), size);
  TIdsRulesets sets;
  // One set holding only this rule, so any hit in the result is this rule's hit.
  sets.Add().Rules.Add(rule);
  std::vector<TRuleHit> hits;
  MatchRules(sets, packet, internal, hits, mode);
  return !hits.empty();
}

// Classic and Snort hold the result Matches must give for Rule on Frame under each mode; a row
// where they differ records a deliberate divergence.
struct TCase {
  const char* Name;
  TIdsRule Rule;
  std::vector<uint8_t> Frame;
  bool Classic, Snort;
};

TEST(SnortMatching, RulesMeanWhatTheirAuthorsMeant) {
  const auto dns = TFrameBuilder::Udp().To("10.0.0.1", 53).Payload("query").Build();
  const auto http = TFrameBuilder::Tcp().Payload("GET /index.html").Build();
  // Options in both the IP and TCP headers move the payload, so a depth-3 "GET" must be counted
  // from where the payload really starts.
  const auto httpWithOptions =
      TFrameBuilder::Tcp().IpOptions(3).TcpOptions(3).Payload("GET /index.html").Build();
  // The VLAN tag shifts every header after the Ethernet header, so port tests must read the ports
  // past the tag.
  const auto taggedHttp = TFrameBuilder::Tcp().Vlan(5).Payload("GET /index.html").Build();
  const auto v6Http =
      TFrameBuilder::Tcp().Ipv6("2001:db8::5", "2001:db9::1").Payload("GET /x").Build();
  const auto ping = TFrameBuilder::Icmp().Payload("abcd").Build();
  const auto ipInIp = TFrameBuilder::WithProtocol(4).Build();
  // Only the low byte of the EtherType, at frame offsets 12–13, is changed; the high byte is left
  // as the builder wrote it.
  const auto arp = [] {
    auto f = TFrameBuilder::WithProtocol(0).Build();
    f[13] = 0x06;  // EtherType 0x0806
    return f;
  }();

  // Under Snort the offset counts from the payload start: offset 1 skips the "G" of "GET
  // /index.html", so the "offset skips bytes" rule fails, while "/index" begins at payload
  // position 4 and fits the offset 4, depth 6 window. The "ip takes" rows use Protocol 4 for any
  // IP frame, which Snort accepts for TCP, ICMP and IPv6 and classic only for the IP-in-IP frame.
  const std::vector<TCase> cases = {
      {"UDP port test", {.DestPortmode = 1, .DestPortFrom = 53, .Protocol = 17}, dns, false, true},
      {"negated UDP port test",
       {.DestPortmode = 11, .DestPortFrom = 53, .Protocol = 17},
       dns,
       false,
       false},
      {"depth reaching the payload",
       {.Protocol = 6, .Content = "GET", .Depth = 3},
       http,
       false,
       true},
      {"offset skips bytes", {.Protocol = 6, .Content = "GET", .Offset = 1}, http, true, false},
      {"offset into the payload",
       {.Protocol = 6, .Content = "/index", .Offset = 4, .Depth = 6},
       http,
       false,
       true},
      {"payload after options",
       {.Protocol = 6, .Content = "GET", .Depth = 3},
       httpWithOptions,
       false,
       true},
      {"tagged frame ports",
       {.DestPortmode = 1, .DestPortFrom = 80, .Protocol = 6},
       taggedHttp,
       false,
       true},
      {"capital in hex under nocase",
       {.Protocol = 6, .Content = "|47|et", .Nocase = 1},
       http,
       false,
       true},
      {"lower case in hex under nocase",
       {.Protocol = 6, .Content = "|67|ET", .Nocase = 1},
       http,
       true,
       true},
      {"ip takes TCP", {.Protocol = 4}, http, false, true},
      {"ip takes ICMP", {.Protocol = 4}, ping, false, true},
      {"ip takes IPv6", {.Protocol = 4}, v6Http, false, true},
      {"ip takes IP-in-IP", {.Protocol = 4}, ipInIp, true, true},
      {"ip with a port test on ICMP",
       {.DestPortmode = 1, .DestPortFrom = 80, .Protocol = 4},
       ping,
       false,
       false},
      {"ip with a port test on TCP",
       {.DestPortmode = 1, .DestPortFrom = 80, .Protocol = 4},
       http,
       false,
       true},
      {"ICMP content after its header",
       {.Protocol = 1, .Content = "abcd", .Depth = 4},
       ping,
       false,
       true},
      {"non-IP frame", {.Protocol = 0}, arp, true, false},
      {"IPv6 internal source", {.Source = 2, .Protocol = 6}, v6Http, false, true},
      {"IPv6 external destination", {.Dest = 1, .Protocol = 6}, v6Http, false, true},
  };
  // Each rule and frame goes through both modes, so every row records the behaviour of each side
  // by side.
  for (const TCase& c : cases) {
    // Names the failing case in the gtest output, since every row runs the same two expectations.
    SCOPED_TRACE(c.Name);
    // The internal prefix "2001:db8:" makes the IPv6 source 2001:db8::5 internal and the
    // destination 2001:db9::1 external, which the two IPv6 rows rely on.
    EXPECT_EQ(Matches(c.Rule, c.Frame, TDetectionMode::Classic, "2001:db8:"), c.Classic);
    EXPECT_EQ(Matches(c.Rule, c.Frame, TDetectionMode::Snort, "2001:db8:"), c.Snort);
  }
}

// The rule has only Protocol and Sameip set, so the outcome turns on comparing the two addresses
// alone.
TEST(SnortMatching, SameipComparesIpv6Addresses) {
  const TIdsRule sameip{.Protocol = 17, .Sameip = 1};
  // "::1" and "0::1" are two spellings of the same address, so sameip must compare the parsed
  // address bytes and not the text.
  const auto same = TFrameBuilder::Udp().Ipv6("::1", "0::1").Build();
  const auto other = TFrameBuilder::Udp().Ipv6("::1", "::2").Build();
  EXPECT_TRUE(Matches(sameip, same, TDetectionMode::Snort));
  EXPECT_FALSE(Matches(sameip, other, TDetectionMode::Snort));
}

// Over a 10-byte length: {0,0} gives the whole 10 bytes, {2,0} gives start 2 and count 8, {-5,4}
// clamps the offset to 0 and keeps a count of 4, {9,5} is cut to the single byte left, and {10,0}
// and {0,-1} give no window.
TEST(SnortMatching, WindowsCountOffsetsAsSnortDoes) {
  const struct {
    int32_t Offset, Depth;
    size_t Start, Count;
    bool Empty;
  } cases[] = {
      {0, 0, 0, 10, false}, {0, 3, 0, 3, false}, {2, 0, 2, 8, false}, {2, 3, 2, 3, false},
      {-5, 4, 0, 4, false}, {9, 5, 9, 1, false}, {10, 0, 0, 0, true}, {0, -1, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "/" + std::to_string(c.Depth));
    const auto w = ContentWindow(c.Offset, c.Depth, 10, TDetectionMode::Snort);
    // ASSERT ends this case when presence is wrong, so the dereferences below run only on a window
    // that exists.
    ASSERT_EQ(!w.has_value(), c.Empty);
    if (!w) continue;
    EXPECT_EQ(w->Start, c.Start);
    EXPECT_EQ(w->Count, c.Count);
  }
}

}  // namespace
}  // namespace tarn
