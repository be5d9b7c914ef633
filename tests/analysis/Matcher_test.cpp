/*
 * Tests rule matching over frames that are built with the test frame builder and then decoded.
 * MatchRules is checked through single-rule rulesets and through multi-set rulesets, and
 * PortMatches, ContentMatches and DecodeHexSection are checked directly on tables of cases. TFrame
 * keeps each decoded packet next to the bytes it was decoded from. A hit is a pair of set index
 * and rule index, appended to the caller's vector.
 */
#include "analysis/Matcher.h"

#include <gtest/gtest.h>

#include "support/FrameBuilder.h"

// Rules are written with designated initializers; the fields left out are meant to stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using test::TFrameBuilder;

// Keeps the frame alive with the packet, whose Content views it.
struct TFrame {
  // Filled in the initializer list, before the constructor body decodes it into Packet, so
  // Packet's Content views these bytes.
  std::vector<uint8_t> Bytes;
  TDecodedPacket Packet;
  explicit TFrame(std::vector<uint8_t> b) : Bytes(std::move(b)) {
    Packet = DecodeFrame(Bytes.data(), Bytes.size(), static_cast<uint32_t>(Bytes.size()));
  }
};

TFrame Tcp(const std::string& from, uint16_t sport, const std::string& to, uint16_t dport) {
  return TFrame(TFrameBuilder::Tcp().From(from, sport).To(to, dport).Build());
}

// Wraps the rule in a fresh one-set ruleset, so any hit must come from this rule; the internal
// prefix defaults to "192.168.1".
bool Matches(const TIdsRule& rule, const TFrame& frame, std::string_view internal = "192.168.1") {
  TIdsRulesets sets;
  sets.Add().Rules.Add(rule);
  std::vector<TRuleHit> hits;
  MatchRules(sets, frame.Packet, internal, hits);
  return !hits.empty();
}

// A Source or Dest of 2 needs an address text that begins with the internal prefix, and 1 needs
// one that does not. In these cases 3 never matches.
TEST(Matcher, AddressSegmentsAreTextPrefixTests) {
  const TIdsRule internalSource{.Source = 2, .Protocol = 6};
  const TIdsRule externalSource{.Source = 1, .Protocol = 6};
  const TIdsRule internalDest{.Dest = 2, .Protocol = 6};
  const TIdsRule badSegment{.Source = 3, .Protocol = 6};
  const TFrame fromLan = Tcp("192.168.10.7", 1025, "10.0.0.1", 80);
  const TFrame fromOutside = Tcp("10.0.0.1", 80, "192.168.1.20", 1025);

  EXPECT_TRUE(Matches(internalSource, fromLan));  // 192.168.10.7 begins with 192.168.1
  EXPECT_FALSE(Matches(externalSource, fromLan));
  EXPECT_TRUE(Matches(externalSource, fromOutside));
  EXPECT_FALSE(Matches(internalSource, fromOutside));
  EXPECT_TRUE(Matches(internalDest, fromOutside));
  EXPECT_FALSE(Matches(internalDest, fromLan));
  EXPECT_FALSE(Matches(badSegment, fromLan));
  // An empty prefix makes every address internal.
  EXPECT_TRUE(Matches(internalSource, fromOutside, ""));
  EXPECT_FALSE(Matches(externalSource, fromOutside, ""));
  EXPECT_FALSE(Matches(TIdsRule{.Dest = 1, .Protocol = 6}, fromLan, ""));
  // A prefix longer than the address is not a prefix of it.
  EXPECT_TRUE(Matches(externalSource, fromLan, "192.168.10.7.1"));
  // Four numbers and a dot are that one address; the bare text also takes 192.168.1.20.
  const TFrame toHost = Tcp("10.0.0.1", 80, "192.168.1.2", 1025);
  EXPECT_TRUE(Matches(internalDest, toHost, "192.168.1.2."));
  EXPECT_FALSE(Matches(internalDest, fromOutside, "192.168.1.2."));
  EXPECT_TRUE(Matches(TIdsRule{.Dest = 1, .Protocol = 6}, fromOutside, "192.168.1.2."));
  EXPECT_TRUE(Matches(internalDest, fromOutside, "192.168.1.2"));
}

TEST(Matcher, ProtocolMustBeEqualWithoutWildcard) {
  const TFrame tcp = Tcp("1.1.1.1", 1, "2.2.2.2", 2);
  const TFrame ipInIp(TFrameBuilder::WithProtocol(4).Build());
  EXPECT_TRUE(Matches(TIdsRule{.Protocol = 6}, tcp));
  EXPECT_FALSE(Matches(TIdsRule{.Protocol = 4}, tcp));  // "IP" is protocol number 4 only
  EXPECT_TRUE(Matches(TIdsRule{.Protocol = 4}, ipInIp));
  // Protocol 0 is compared like any other number, and 6 is not 0.
  EXPECT_FALSE(Matches(TIdsRule{.Protocol = 0}, tcp));
}

TEST(Matcher, PortModes) {
  struct Case {
    int mode;
    int32_t from, end;
    const char* port;
    bool expected;
  };
  // Modes 1 to 4 mean equal, inclusive range from..end, at most from, and at least from. For
  // example, mode 2 with 80..81 takes "81" but not "82". Modes 11 to 14 invert these, so mode 12
  // with 1..1024 takes "8080". Mode 10 takes any non-empty port text, and a non-numeric text such
  // as "8o" fails mode 1.
  const Case cases[] = {
      {0, 0, 0, "80", true},
      {0, 0, 0, "", true},
      {1, 80, 0, "80", true},
      {1, 80, 0, "81", false},
      {2, 80, 81, "81", true},
      {2, 80, 81, "82", false},
      {2, 80, 81, "79", false},
      {3, 1024, 0, "1024", true},
      {3, 1024, 0, "1025", false},
      {4, 1024, 0, "1024", true},
      {4, 1024, 0, "1023", false},
      {11, 80, 0, "80", false},
      {11, 80, 0, "81", true},
      {12, 1, 1024, "8080", true},
      {12, 1, 1024, "80", false},
      {13, 1024, 0, "1025", true},
      {14, 1024, 0, "1023", true},
      {10, 0, 0, "80", true},
      {10, 0, 0, "0", true},
      {1, 0, 0, "0", true},
      // Without a port text only mode 0 passes, negated modes included.
      {1, 80, 0, "", false},
      {10, 0, 0, "", false},
      {12, 1, 1024, "", false},
      {14, 1024, 0, "", false},
      // Modes outside 0-4 and 10-14 never match, whatever the negation would say.
      {5, 0, 0, "80", false},
      {9, 0, 0, "80", false},
      {15, 0, 0, "80", false},
      {255, 0, 0, "80", false},
      {1, 80, 0, "8o", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortMatches(c.mode, c.from, c.end, c.port), c.expected)
        << "mode " << c.mode << " port '" << c.port << "'";
}

// UDP and ICMP frames decode without port text, so these tests show that any port condition other
// than mode 0 fails on them.
TEST(Matcher, PortRulesNeverMatchFramesWithoutPortText) {
  const TFrame udp(TFrameBuilder::Udp().To("10.0.0.1", 53).Build());
  const TFrame icmp(TFrameBuilder::Icmp().Build());
  const TFrame tcp = Tcp("192.168.1.5", 1025, "10.0.0.1", 53);
  // The frame does go to port 53, but there is no port text to compare, so the rule fails.
  EXPECT_FALSE(Matches(TIdsRule{.DestPortmode = 1, .DestPortFrom = 53, .Protocol = 17}, udp));
  EXPECT_TRUE(Matches(TIdsRule{.Protocol = 17}, udp));
  const TIdsRule notAny{.DestPortmode = 10};
  for (uint8_t proto : {6, 17, 1}) {
    TIdsRule r = notAny;
    r.Protocol = proto;
    // Mode 10 can pass only where port text exists, which here means TCP.
    EXPECT_EQ(Matches(r, tcp), proto == 6);
    EXPECT_FALSE(Matches(r, udp));
    EXPECT_FALSE(Matches(r, icmp));
  }
  // Both port conditions must hold. The source 1025 lies in 1024..1025 and the destination equals
  // 53.
  EXPECT_TRUE(Matches(TIdsRule{.SourcePortmode = 2,
                               .SourcePortFrom = 1024,
                               .SourcePortEnd = 1025,
                               .DestPortmode = 1,
                               .DestPortFrom = 53,
                               .Protocol = 6},
                      tcp));
}

// Seq, Ack and TTL are checked only when they are non-zero in the rule. Seq bytes 1,2,3,4 sum to
// 10, the same as 0,0,0,10, so seq10 matches both frames. Frame b sets no ack bytes, so Ack 1
// fails on it.
TEST(Matcher, TtlSeqAckCompareByteSumsWhenSet) {
  const TFrame a(
      TFrameBuilder::Tcp().Ttl(57).SeqBytes({1, 2, 3, 4}).AckBytes({0, 0, 1, 0}).Build());
  const TFrame b(TFrameBuilder::Tcp().Ttl(64).SeqBytes({0, 0, 0, 10}).Build());
  const TIdsRule seq10{.Seq = 10, .Protocol = 6};
  EXPECT_TRUE(Matches(seq10, a));
  EXPECT_TRUE(Matches(seq10, b));
  EXPECT_FALSE(Matches(TIdsRule{.Seq = 11, .Protocol = 6}, a));
  EXPECT_TRUE(Matches(TIdsRule{.Ack = 1, .Protocol = 6}, a));
  EXPECT_FALSE(Matches(TIdsRule{.Ack = 1, .Protocol = 6}, b));
  EXPECT_TRUE(Matches(TIdsRule{.TTL = 57, .Protocol = 6}, a));
  EXPECT_FALSE(Matches(TIdsRule{.TTL = 57, .Protocol = 6}, b));
}

// With Sameip 1 the source and destination address texts must be equal; with 0 they are not
// compared.
TEST(Matcher, SameipComparesAddressTexts) {
  const TIdsRule rule{.Protocol = 6, .Sameip = 1};
  EXPECT_TRUE(Matches(rule, Tcp("127.0.0.1", 1, "127.0.0.1", 2)));
  EXPECT_FALSE(Matches(rule, Tcp("127.0.0.1", 1, "127.0.0.2", 2)));
  EXPECT_TRUE(Matches(TIdsRule{.Protocol = 6, .Sameip = 0}, Tcp("127.0.0.1", 1, "127.0.0.2", 2)));
}

TEST(Matcher, ContentWindowsCaseAndHex) {
  struct Case {
    const char* pattern;
    std::string content;
    int32_t offset, depth;
    uint8_t nocase;
    bool expected;
  };
  // Offset is a 1-based start, and depth is the window length, or the rest of the content when
  // depth is 0. For "1234abc89" with offset 5 and depth 3, the window is characters 5 to 7, "abc".
  // With nocase 1 only ASCII content is folded, and bytes from hex sections keep their case, so
  // |41| no longer finds a folded "A".
  const Case cases[] = {
      {"GET", "get /index", 0, 0, 1, true},
      {"GET", "get /index", 0, 0, 0, false},
      {"get", "GET /index", 0, 0, 1, true},
      {"GET", "GET /index", 0, 0, 2, true},  // only 1 folds case
      {"get", "GET /index", 0, 0, 2, false},
      {"abc", "1234abc89", 5, 3, 0, true},    // positions 5..7
      {"abc", "12345abc9", 5, 3, 0, false},   // abc at 6..8
      {"abc", "12345678abc", 5, 0, 0, true},  // from 5 to the end
      {"abc", "1abc5678", 5, 0, 0, false},
      {"abc", "1234abc89", 5, 2, 0, false},  // window shorter than the pattern
      {"abc", "abc", 4, 0, 0, false},        // offset beyond the end
      {"abc", "abc", 3, 0, 0, false},
      {"abc", "abcd", 0, 3, 0, true},
      {"abc", "xabc", 0, 3, 0, false},
      {"abc", "xxabc", 2, 100, 0, true},  // window cut at the end
      {"abc", "abc", -7, 0, 0, true},     // offset below 1 counts as 1
      {"abc", "abc", 0, -1, 0, false},    // negative depth: empty window
      {"abc", "abc", 2147483647, 2147483647, 0, false},
      {"abc", "", 0, 0, 0, false},
      {"USER |0D 0A|", "xxUSER \r\nPASS", 0, 0, 0, true},
      {"|61|", "A", 0, 0, 1, true},   // content folded to a
      {"|41|", "A", 0, 0, 1, false},  // hex bytes are compared unchanged
      {"|41|", "a", 0, 0, 1, false},
      {"|41|", "A", 0, 0, 0, true},
      {"|4G|", "|4G|", 0, 0, 0, false},  // malformed hex: the test fails
      {"|414|", "AA", 0, 0, 0, false},
      {"||", "anything", 0, 0, 0, false},          // decodes to nothing
      {"\xE9t\xC9", "x\xE9T\xC9", 0, 0, 1, true},  // bytes above 127 are not folded
      {"\xC9", "\xE9", 0, 0, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContentMatches(c.pattern, c.content, c.offset, c.depth, c.nocase), c.expected)
        << c.pattern << " in '" << c.content << "' offset " << c.offset << " depth " << c.depth
        << " nocase " << int(c.nocase);
}

// Only the first |...| section is decoded. Pairs may be run together or separated by single
// spaces, with single spaces allowed inside the bars. An odd digit count, non-hex text, doubled
// spaces or a space inside a pair gives nullopt. A bar that never closes stays literal text.
TEST(Matcher, HexSections) {
  struct Case {
    const char* pattern;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"USER |0D 0A|", std::string("USER \r\n")},
      {"plain", std::string("plain")},
      {"one|41 bar", std::string("one|41 bar")},
      {"|41||42|", std::string("A|42|")},  // only the first section
      {"a|4a 4B|b", std::string("aJKb")},
      {"|4142|", std::string("AB")},
      {"| 41 42 |", std::string("AB")},
      {"|00|", std::string(1, '\0')},
      {"||", std::string()},
      {"|41  42|", std::nullopt},
      {"|4 1|", std::nullopt},
      {"|414|", std::nullopt},
      {"|zz|", std::nullopt},
      {"|41,42|", std::nullopt},
      {"|  |", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHexSection(c.pattern), c.expected) << c.pattern;
}

TEST(Matcher, EmptyContentNeverMatchesAContentRule) {
  // A frame cut to 35 bytes decodes with empty Content, and the assertion below checks this before
  // the loops rely on it.
  const TFrame bare(TFrameBuilder::Tcp().Truncated(35));
  ASSERT_TRUE(bare.Packet.Content.empty());
  for (int32_t offset : {0, 1, 5})
    for (int32_t depth : {0, 3})
      EXPECT_FALSE(
          Matches(TIdsRule{.Protocol = 6, .Content = "a", .Offset = offset, .Depth = depth}, bare));
  // A rule without Content still matches the bare frame.
  EXPECT_TRUE(Matches(TIdsRule{.Protocol = 6}, bare));
}

// Set 0's UDP rules miss and its GET rule, index 3, hits. The POST rule misses, the
// internal-source rule in set 2 hits, and the empty set adds nothing. So {0,3} and {2,0} follow
// the pre-existing {9,9}.
TEST(Matcher, HitsComeInSetThenRuleOrderAndAreAppended) {
  TIdsRulesets sets;
  TIdsRuleset& set0 = sets.Add();
  for (int i = 0; i < 3; ++i) set0.Rules.Add(TIdsRule{.Protocol = 17});
  set0.Rules.Add(TIdsRule{.Protocol = 6, .Content = "GET"});
  sets.Add().Rules.Add(TIdsRule{.Protocol = 6, .Content = "POST"});
  sets.Add().Rules.Add(TIdsRule{.Source = 2, .Protocol = 6});
  sets.Add();  // an empty set
  const TFrame frame(TFrameBuilder::Tcp().From("192.168.1.5").Payload("GET / HTTP/1.0").Build());

  std::vector<TRuleHit> hits{{9, 9}};
  MatchRules(sets, frame.Packet, "192.168.1", hits);
  EXPECT_EQ(hits, (std::vector<TRuleHit>{{9, 9}, {0, 3}, {2, 0}}));
  hits.clear();
  // An empty ruleset leaves hits unchanged.
  MatchRules(TIdsRulesets(), frame.Packet, "192.168.1", hits);
  EXPECT_TRUE(hits.empty());
}

TEST(Matcher, InternalTcpRuleMatchesEveryInternalTcpFrameOnce) {
  TIdsRulesets sets;
  sets.Add().Rules.Add(TIdsRule{.Source = 2, .Protocol = 6});
  std::vector<TRuleHit> hits;
  const TFrame frames[] = {Tcp("192.168.1.5", 1, "10.0.0.1", 80),
                           Tcp("192.168.1.99", 2, "192.168.1.5", 22),
                           Tcp("10.0.0.1", 80, "192.168.1.5", 1),
                           TFrame(TFrameBuilder::Udp().From("192.168.1.5").Build())};
  for (const auto& f : frames) MatchRules(sets, f.Packet, "192.168.1", hits);
  // Only the first two frames have an internal TCP source: the third comes from outside and the
  // fourth is UDP. Each call appends one hit for that frame.
  EXPECT_EQ(hits, (std::vector<TRuleHit>{{0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace tarn
