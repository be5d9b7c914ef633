// The compiled matcher against the reference matcher: the same hits, in the same order, for
// random rules and frames that exercise every rule option, and for the real captures.
#include "analysis/FastMatcher.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/FrameMatcher.h"
#include "analysis/Matcher.h"
#include "analysis/ParallelMatcher.h"
#include "analysis/RulesetSnapshot.h"
#include "rules/SnortImport.h"
#include "support/FrameBuilder.h"

// Rules are written with designated initializers; the fields left out stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using test::TFrameBuilder;

struct TFrameBytes {
  std::vector<uint8_t> Bytes;
  TDecodedPacket Packet;
  TDecodedPacket Raw;  // without texts, as the compiled matcher is fed in the scan tool
};

std::vector<TFrameBytes> Decoded(std::vector<std::vector<uint8_t>> frames,
                                 TDetectionMode mode = TDetectionMode::Classic) {
  const bool snort = mode == TDetectionMode::Snort;
  std::vector<TFrameBytes> out(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    out[i].Bytes = std::move(frames[i]);
    const uint8_t* bytes = out[i].Bytes.data();
    const size_t size = out[i].Bytes.size();
    const auto wire = static_cast<uint32_t>(size);
    out[i].Packet = snort ? DecodeFrameSnort(bytes, size, wire) : DecodeFrame(bytes, size, wire);
    out[i].Raw = snort ? DecodeFrameSnortRaw(bytes, size, wire) : DecodeFrameRaw(bytes, size, wire);
  }
  return out;
}

// Runs both matchers over every frame and every prefix; returns the number of hits seen.
size_t ExpectSameHits(const TIdsRulesets& sets, std::shared_ptr<const TCompiledRules> compiled,
                      const std::vector<TFrameBytes>& frames,
                      const std::vector<std::string>& internalPrefixes) {
  const TDetectionMode mode = compiled->Mode();
  TFastMatcher fast(std::move(compiled));
  size_t total = 0;
  for (const std::string& internal : internalPrefixes)
    for (size_t f = 0; f < frames.size(); ++f) {
      std::vector<TRuleHit> want, got;
      MatchRules(sets, frames[f].Packet, internal, want, mode);
      fast.Match(frames[f].Raw, internal, got);
      total += want.size();
      if (want != got) {
        ADD_FAILURE() << "frame " << f << " prefix '" << internal << "': reference " << want.size()
                      << " hits, compiled " << got.size();
        for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
          if (i >= want.size() || i >= got.size() || !(want[i] == got[i])) {
            const TRuleHit& h = i < want.size() ? want[i] : got[i];
            ADD_FAILURE() << "first difference at hit " << i << " (set " << h.Ruleset << " rule "
                          << h.Rule << ")";
            break;
          }
        return total;
      }
    }
  return total;
}

size_t ExpectSameHits(const TIdsRulesets& sets, const std::vector<TFrameBytes>& frames,
                      const std::vector<std::string>& internalPrefixes, TPrefilterKind kind,
                      TDetectionMode mode = TDetectionMode::Classic) {
  return ExpectSameHits(sets, TCompiledRules::Compile(sets, kind, mode), frames, internalPrefixes);
}

// Random traffic and rules built from a shared vocabulary, so that contents do occur.
class TRandomCase {
 public:
  explicit TRandomCase(uint32_t seed) : rng_(seed) {}

  // headers: also VLAN tags, IP and TCP options, IPv6 with extension headers and padding, the
  // frames snort mode reads otherwise than classic.
  std::vector<std::vector<uint8_t>> Frames(int count, bool headers = false) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
      const int kind = Pick(10);
      TFrameBuilder b = kind < 5   ? TFrameBuilder::Tcp()
                        : kind < 7 ? TFrameBuilder::Udp()
                        : kind < 8 ? TFrameBuilder::Icmp()
                                   : TFrameBuilder::WithProtocol(Choose<uint8_t>({0, 4, 47, 255}));
      const std::string a = Address(), d = Pick(8) == 0 ? a : Address();
      b.From(a, Port()).To(d, Port()).Ttl(Choose<uint8_t>({0, 1, 64, 128, 255}));
      b.SeqBytes(Bytes4()).AckBytes(Bytes4()).Payload(Payload());
      if (headers) Headers(b);
      std::vector<uint8_t> frame = b.Build();
      if (Pick(6) == 0) frame.resize(static_cast<size_t>(Pick(static_cast<int>(frame.size()))));
      out.push_back(std::move(frame));
    }
    return out;
  }

  TIdsRulesets Rules(int sets, int perSet) {
    TIdsRulesets out;
    for (int s = 0; s < sets; ++s) {
      TIdsRuleset& set = out.Add();
      for (int r = 0; r < perSet; ++r) set.Rules.Add(Rule());
    }
    return out;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <typename T>
  T Choose(std::initializer_list<T> values) {
    return values.begin()[Pick(static_cast<int>(values.size()))];
  }

  void Headers(TFrameBuilder& b) {
    if (Pick(4) == 0) b.Vlan(static_cast<uint16_t>(Pick(4096)));
    if (Pick(8) == 0) b.Vlan(static_cast<uint16_t>(Pick(4096)), true);
    if (Pick(4) == 0) b.IpOptions(static_cast<size_t>(1 + Pick(10)));
    if (Pick(4) == 0) b.TcpOptions(static_cast<size_t>(1 + Pick(10)));
    if (Pick(6) == 0) b.Padding(static_cast<size_t>(Pick(20)));
    if (Pick(3) != 0) return;
    const std::string a = Address6(), d = Pick(8) == 0 ? a : Address6();
    b.Ipv6(a, d);
    if (Pick(3) == 0) b.Ipv6Extension(Choose<uint8_t>({0, 43, 60}), 8 * (1 + Pick(3)));
    if (Pick(6) == 0) b.Ipv6Extension(44, 8, static_cast<uint16_t>(Choose<int>({0, 0, 1, 185})));
  }
  std::string Address6() {
    return Choose<std::string>({"2001:db8::5", "2001:db8::1:0:0:7", "2001:db9::1", "fe80::1", "::1",
                                "::", "::ffff:192.168.1.5", "ff02::1"});
  }
  std::string Address() {
    return Choose<std::string>({"192.168.1.5", "192.168.1.77", "192.168.10.7", "10.0.0.1",
                                "10.0.0.12", "127.0.0.1", "8.8.8.8", "0.0.0.0"});
  }
  uint16_t Port() { return Choose<uint16_t>({0, 1, 21, 53, 79, 80, 81, 443, 1024, 8080, 65535}); }
  std::array<uint8_t, 4> Bytes4() {
    if (Pick(3) == 0) return {0, 0, 0, static_cast<uint8_t>(Pick(3) * 5)};
    return {static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_()),
            static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_())};
  }
  // Short words in mixed case plus bytes of every range, including the letters' neighbours
  // and high bytes that a locale-aware fold would wrongly touch.
  std::string Payload() {
    static const char* const words[] = {"GET",  "get",  "Get", "abc",  "ABC", "aBc", "USER",
                                        "user", "\r\n", "|",   "@[`{", "xyz", "AAAA"};
    std::string p;
    const int n = Pick(24);
    for (int i = 0; i < n; ++i) {
      if (Pick(3) == 0)
        p += static_cast<char>(Choose<int>({0, 0x0D, 0x0A, 0x41, 0x5A, 0x61, 0x7A, 0x90, 0xC1, 0xE1,
                                            0xFF, static_cast<int>(rng_() & 0xFF)}));
      else
        p += words[Pick(std::size(words))];
    }
    return p;
  }
  std::string Hex(const std::string& bytes, bool malformed) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char buf[4];
      std::snprintf(buf, sizeof buf, Pick(2) ? "%02X" : "%02x",
                    static_cast<unsigned char>(bytes[i]));
      if (i && Pick(2)) out += ' ';
      out += buf;
    }
    if (malformed)
      out = Choose<std::string>({out + "4", out + "  41", "zz" + out, out + "4g", " ", "  "});
    return out;
  }
  std::string Content() {
    std::string text = Payload();
    if (text.empty()) text = "GET";
    if (text.size() > 1 && Pick(2)) {
      const size_t at = static_cast<size_t>(Pick(static_cast<int>(text.size())));
      text = text.substr(at, 1 + static_cast<size_t>(Pick(6)));
    }
    switch (Pick(7)) {
      case 0:
        return "|" + Hex(text, false) + "|";
      case 1:
        return text.substr(0, 1) + "|" + Hex(text.substr(1), Pick(3) == 0) + "|" + "ab";
      case 2:
        return "|" + Hex(text, false) + "| |41|";  // only the first section is decoded
      case 3:
        return Choose<std::string>({"||", "|", "a|b", "|0D 0A", "USER |0D 0A|"});
      default:
        return text;
    }
  }
  int32_t Window() {
    return Choose<int32_t>({0, 0, 0, 1, 2, 3, 5, 8, 20, -1, -7, 1000, INT_MAX, INT_MIN});
  }
  void Port(uint8_t& mode, int32_t& from, int32_t& end) {
    if (Pick(2) == 0) return;
    mode = Choose<uint8_t>({1, 2, 3, 4, 10, 11, 12, 13, 14, 5, 9, 15, 255});
    from = Choose<int32_t>({0, 1, 53, 80, 81, 1024, 65535, -1, INT_MIN, INT_MAX});
    end = Choose<int32_t>({0, 80, 1024, 65535, -1, INT_MAX});
  }

  TIdsRule Rule() {
    TIdsRule r;
    r.Source = Choose<uint8_t>({0, 0, 1, 2, 3});
    r.Dest = Choose<uint8_t>({0, 0, 1, 2, 255});
    r.Protocol = Choose<uint8_t>({6, 6, 6, 17, 17, 1, 4, 0, 47});
    Port(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd);
    Port(r.DestPortmode, r.DestPortFrom, r.DestPortEnd);
    if (Pick(6) == 0) r.TTL = Choose<int32_t>({1, 64, 128, 255, 256, -64});
    if (Pick(8) == 0) r.Seq = Choose<int32_t>({5, 10, 1020, 1021, -5});
    if (Pick(8) == 0) r.Ack = Choose<int32_t>({5, 10, 1020, -1});
    if (Pick(5) != 0) {
      r.Content = Content();
      r.Nocase = Choose<uint8_t>({0, 0, 1, 1, 2});
      if (Pick(3) == 0) r.Offset = Window();
      if (Pick(3) == 0) r.Depth = Window();
    }
    r.Sameip = Choose<uint8_t>({0, 0, 0, 0, 1, 2});
    r.Msg = "rule";
    return r;
  }

  std::mt19937 rng_;
};

const std::vector<std::string> kPrefixes = {"192.168.1",   "",  "10.",
                                            "192.168.1.5", "1", "10.0.0.1."};

// Twelve seeds of random rules and frames through both matchers; the hits seen, up to the first
// difference. In snort mode the frames also carry tags, options and IPv6.
size_t SameHitsOverRandomSeeds(TPrefilterKind kind, const std::vector<std::string>& prefixes,
                               TDetectionMode mode) {
  const bool snort = mode == TDetectionMode::Snort;
  size_t hits = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 (kind == TPrefilterKind::Best ? " best" : " portable"));
    TRandomCase c(seed);
    const TIdsRulesets sets = c.Rules(3, 150);
    const auto frames = Decoded(c.Frames(250, snort), mode);
    hits += ExpectSameHits(sets, frames, prefixes, kind, mode);
    if (::testing::Test::HasFailure()) break;
  }
  return hits;
}

TEST(FastMatcher, SameHitsAsReferenceOnRandomRulesAndFrames) {
  for (const TPrefilterKind kind : {TPrefilterKind::Best, TPrefilterKind::Portable}) {
    const size_t hits = SameHitsOverRandomSeeds(kind, kPrefixes, TDetectionMode::Classic);
    if (HasFailure()) return;
    // The comparison means little unless rules of every kind actually fire.
    EXPECT_GT(hits, 5000u);
  }
}

TEST(FastMatcher, SameHitsAsReferenceAtTwentyThousandRules) {
  // Large sets fill every list and lookup table of the compiled form, and put tens of thousands
  // of patterns into one prefilter database.
  for (const TPrefilterKind kind : {TPrefilterKind::Best, TPrefilterKind::Portable}) {
    SCOPED_TRACE(kind == TPrefilterKind::Best ? "best" : "portable");
    TRandomCase c(77);
    const TIdsRulesets sets = c.Rules(4, 5000);
    const size_t hits =
        ExpectSameHits(sets, Decoded(c.Frames(300)), {"192.168.1", "", "10."}, kind);
    if (HasFailure()) return;
    EXPECT_GT(hits, 20000u);
  }
}

// Snort mode over frames with tags, options and IPv6: ports on UDP, "ip" rules on every frame,
// windows in the payload, nocase folding hex bytes, segments of IPv6 address texts.
TEST(FastMatcher, SnortModeSameHitsAsReferenceOnRandomRulesAndFrames) {
  const std::vector<std::string> prefixes = {"192.168.1", "", "10.", "2001:db8:", "fe80::1", "::"};
  for (const TPrefilterKind kind : {TPrefilterKind::Best, TPrefilterKind::Portable}) {
    const size_t hits = SameHitsOverRandomSeeds(kind, prefixes, TDetectionMode::Snort);
    if (HasFailure()) return;
    EXPECT_GT(hits, 5000u);
  }
}

// A prefilter that reports every pattern for every content, some twice, and ids it was never
// given: what a wrong or forged pattern database could hand the matcher.
class TEverythingPrefilter : public TContentPrefilter {
 public:
  explicit TEverythingPrefilter(size_t patterns) : patterns_(static_cast<uint32_t>(patterns)) {}
  std::unique_ptr<TPrefilterScratch> NewScratch() const override {
    return std::make_unique<TPrefilterScratch>();
  }
  void Scan(std::string_view, TPrefilterScratch&, std::vector<uint32_t>& found) const override {
    for (uint32_t id = 0; id < patterns_; ++id) found.push_back(id);
    for (uint32_t id = 0; id < patterns_; id += 3) found.push_back(id);
    found.push_back(patterns_);
    found.push_back(UINT32_MAX);
  }
  const char* Name() const override { return "everything"; }

 private:
  uint32_t patterns_;
};

TEST(FastMatcher, PrefilterReportingEveryPatternGivesTheReferenceHits) {
  const auto everything = [](const std::vector<TPrefilterPattern>& patterns) {
    return std::make_unique<TEverythingPrefilter>(patterns.size());
  };
  size_t hits = 0;
  for (uint32_t seed = 31; seed <= 34; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomCase c(seed);
    const TIdsRulesets sets = c.Rules(3, 150);
    hits += ExpectSameHits(sets, TCompiledRules::Compile(sets, everything), Decoded(c.Frames(250)),
                           kPrefixes);
    if (HasFailure()) return;
  }
  EXPECT_GT(hits, 2000u);
}

TEST(FastMatcher, SameHitsWhenRulesWithoutContentAreLookedUpByPort) {
  // Long lists of TCP rules without content are looked up by the frame's destination port;
  // every port mode and edge value must still give the reference's hits.
  size_t hits = 0;
  for (uint32_t seed = 21; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomCase c(seed);
    TIdsRulesets sets = c.Rules(2, 200);
    for (TIdsRuleset& set : sets)
      for (TIdsRule& r : set.Rules) {
        r.Content.clear();
        r.Protocol = 6;
      }
    const auto compiled = TCompiledRules::Compile(sets);
    ASSERT_TRUE(compiled->Group(6));
    EXPECT_TRUE(compiled->Group(6)->Plain[3].AlwaysByPort.Built());
    hits += ExpectSameHits(sets, Decoded(c.Frames(300)), kPrefixes, TPrefilterKind::Best);
    if (HasFailure()) return;
  }
  EXPECT_GT(hits, 5000u);
}

TEST(FastMatcher, EveryContentRuleFiresOnItsOwnFrameAndOrderIsSetThenRule) {
  // Two sets whose rules all match one frame: the hits must interleave in set-then-rule order
  // although the content rules are found through the prefilter and the others directly.
  const auto frames = Decoded({TFrameBuilder::Tcp()
                                   .From("192.168.1.5", 1025)
                                   .To("10.0.0.1", 80)
                                   .Payload("xx GET /index HTTP\r\n")
                                   .Build()});
  TIdsRulesets sets;
  for (int s = 0; s < 2; ++s) {
    TIdsRuleset& set = sets.Add();
    set.Rules.Add(TIdsRule{.Protocol = 6, .Content = "get /", .Nocase = 1});
    set.Rules.Add(TIdsRule{.Source = 2, .Protocol = 6});
    set.Rules.Add(TIdsRule{.Protocol = 6, .Content = "HTTP|0D 0A|", .Offset = 20});
    set.Rules.Add(TIdsRule{.Protocol = 6, .Content = "|47|ET", .Nocase = 1});  // never: hex G
    set.Rules.Add(TIdsRule{.Protocol = 6, .Content = "GET"});
  }
  TFastMatcher fast(TCompiledRules::Compile(sets));
  std::vector<TRuleHit> got;
  fast.Match(frames[0].Packet, "192.168.1", got);
  const std::vector<TRuleHit> want = {{0, 0}, {0, 1}, {0, 2}, {0, 4},
                                      {1, 0}, {1, 1}, {1, 2}, {1, 4}};
  EXPECT_EQ(got, want);
}

// Frames of a classic pcap file, as captured.
std::vector<std::vector<uint8_t>> ReadCapture(const std::string& path) {
  std::vector<std::vector<uint8_t>> frames;
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) {
    ADD_FAILURE() << path << ": " << err;
    return frames;
  }
  pcap_pkthdr* h = nullptr;
  const u_char* data = nullptr;
  while (pcap_next_ex(p, &h, &data) == 1) frames.emplace_back(data, data + h->caplen);
  pcap_close(p);
  return frames;
}

const char* const kCaptures[] = {"http_testmyids.pcap",   "http_dns_ethereal.pcap",
                                 "arp_icmp.pcap",         "lan_mix_windows.pcap",
                                 "nmap_80_all.pcap",      "smb_spoolss_aaaa.pcap",
                                 "sameip_mysql.pcap",     "malware_http_caplen_lt_len.pcap",
                                 "decode_too_small.pcap", "fuzz_l2tp_snaplen58.pcap"};

std::string SharedDir(const char* sub) {
#ifdef TARN_SHARED_TESTDATA
  const std::string dir = std::string(TARN_SHARED_TESTDATA) + "/" + sub + "/";
  if (std::ifstream(dir + "README.md") || std::ifstream(dir + "http_testmyids.pcap") ||
      std::ifstream(dir + "scan.rules"))
    return dir;
#endif
  (void)sub;
  return {};
}

// Every rule line of the real rule files that the import takes, each file as one set. Lines
// that would stop the import of their file (port lists, other variables) are left out.
TIdsRulesets ImportRealRules(const std::string& dir) {
  TIdsRulesets sets;
  for (const char* name : {"community.rules", "emerging-exploit.rules", "shellcode.rules",
                           "attack-responses.rules", "bad-traffic.rules", "scan.rules"}) {
    std::ifstream in(dir + name, std::ios::binary);
    TIdsRuleset& set = sets.Add();
    std::string line;
    while (std::getline(in, line)) {
      TIdsRuleset one;
      try {
        ImportSnortRulesText(one, line, [](const std::string&) {});
      } catch (const ESnortImportError&) {
        continue;
      }
      for (const TIdsRule& r : one.Rules) set.Rules.Add(r);
    }
  }
  return sets;
}

TEST(FastMatcher, SameHitsAsReferenceOnRealCapturesAndRules) {
  const std::string pcaps = SharedDir("pcap"), rules = SharedDir("rules");
  if (pcaps.empty() || rules.empty()) GTEST_SKIP() << "shared test captures and rules not found";
  TIdsRulesets sets = ImportRealRules(rules);
  int imported = 0;
  for (const TIdsRuleset& s : sets) imported += s.Rules.Count();
  ASSERT_GT(imported, 500);
  // Random rules beside the real ones cover the options the real files do not use.
  TRandomCase c(99);
  for (TIdsRuleset& s : c.Rules(2, 300)) sets.Add(s);

  size_t hits = 0;
  for (const char* name : kCaptures) {
    SCOPED_TRACE(name);
    const auto frames = Decoded(ReadCapture(pcaps + name));
    ASSERT_FALSE(frames.empty());
    hits += ExpectSameHits(sets, frames, {"192.168.0", "10.", "172.31.222.1", "130.211.223", ""},
                           TPrefilterKind::Best);
    if (HasFailure()) return;
  }
  EXPECT_GT(hits, 1000u);
}

TEST(FastMatcher, SnortModeSameHitsAsReferenceOnRealCapturesAndRules) {
  const std::string pcaps = SharedDir("pcap"), rules = SharedDir("rules");
  if (pcaps.empty() || rules.empty()) GTEST_SKIP() << "shared test captures and rules not found";
  TIdsRulesets sets = ImportRealRules(rules);
  TRandomCase c(99);
  for (TIdsRuleset& s : c.Rules(2, 300)) sets.Add(s);
  size_t hits = 0;
  for (const char* name : kCaptures) {
    SCOPED_TRACE(name);
    const auto frames = Decoded(ReadCapture(pcaps + name), TDetectionMode::Snort);
    hits += ExpectSameHits(sets, frames, {"192.168.0", "10.", "172.31.222.1", ""},
                           TPrefilterKind::Best, TDetectionMode::Snort);
    if (HasFailure()) return;
  }
  EXPECT_GT(hits, 1000u);
}

// Frames given to the parallel matcher come back once each, in the order given, with their own
// bytes, decoded as one thread decodes them, with the hits one thread finds against the snapshot
// they were given with: a reload between any two frames lands between two batches. Small
// batches and few batches in flight make the threads overtake each other all the time.
TEST(ParallelMatcher, FramesComeBackInOrderWithTheHitsOfOneThread) {
  TRandomCase c(31);
  const std::vector<std::shared_ptr<const TRulesetSnapshot>> snapshots = {
      MakeSnapshot(c.Rules(3, 200)), MakeSnapshot(c.Rules(2, 300), TDetectionMode::Snort),
      MakeSnapshot(TIdsRulesets()), nullptr};
  const auto frames = c.Frames(3000, true);
  auto snapshotOf = [&](size_t i) { return snapshots[(i / 137 + i / 1000) % snapshots.size()]; };
  auto internalOf = [](size_t i) { return i % 500 < 250 ? "192.168.1" : "10."; };

  for (const bool texts : {false, true}) {
    std::vector<std::vector<TRuleHit>> want(frames.size());
    std::vector<TDecodedPacket> decoded(frames.size());
    TFrameMatcher one(texts);
    size_t hits = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      one.Match(snapshotOf(i).get(), internalOf(i), frames[i].data(),
                static_cast<uint32_t>(frames[i].size()), static_cast<uint32_t>(i), decoded[i],
                want[i]);
      hits += want[i].size();
    }
    ASSERT_GT(hits, 1000u);

    const TParallelMatchOptions small{3, 1 << 20, 1}, bytes{256, 200, 2, 0},
        dropped{3, 1 << 20, 2, 10000, false};
    for (const unsigned threads : {1u, 2u, 7u})
      for (const TParallelMatchOptions& options :
           {TParallelMatchOptions{}, small, bytes, dropped}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, batches of " +
                     std::to_string(options.BatchFrames) + (texts ? ", texts" : ""));
        size_t next = 0;
        auto emit = [&](const TMatchedFrame& m) {
          ASSERT_LT(next, frames.size());
          const size_t i = static_cast<size_t>(m.Seconds);
          ASSERT_EQ(i, next);
          ++next;
          EXPECT_EQ(m.WireLength, i);
          ASSERT_EQ(m.CapturedLength, frames[i].size());
          EXPECT_TRUE(m.CapturedLength == 0 ||
                      std::equal(frames[i].begin(), frames[i].end(), m.Bytes));
          EXPECT_EQ(m.Snapshot, snapshotOf(i).get());
          EXPECT_TRUE(std::equal(m.Hits.begin(), m.Hits.end(), want[i].begin(), want[i].end()))
              << "frame " << i;
          if (options.KeepPackets) {
            EXPECT_EQ(m.Packet->SourceAddress, decoded[i].SourceAddress);
            EXPECT_EQ(m.Packet->Content, decoded[i].Content);
          } else {
            EXPECT_EQ(m.Packet, nullptr);
          }
          EXPECT_EQ(m.Text, std::to_string(i) + ":" + std::to_string(want[i].size()) + ":" +
                                decoded[i].SourceAddress + "\n");
        };
        // Each thread formats with a formatter of its own, right after matching.
        std::atomic<unsigned> formatters{0};
        auto makeFormatter = [&formatters]() -> TParallelMatcher::TFormatter {
          ++formatters;
          return [](const TMatchedFrame& m, std::string& out) {
            out += std::to_string(m.Seconds) + ":" + std::to_string(m.Hits.size()) + ":" +
                   m.Packet->SourceAddress + "\n";
          };
        };
        {
          TParallelMatcher matcher(threads, texts, emit, options, makeFormatter);
          EXPECT_EQ(matcher.Threads(), threads);
          for (size_t i = 0; i < frames.size(); ++i) {
            matcher.Add(snapshotOf(i), internalOf(i), frames[i].data(),
                        static_cast<uint32_t>(frames[i].size()), static_cast<uint32_t>(i),
                        static_cast<int64_t>(i), 0);
            if (i % 211 == 0) matcher.Poll();
            if (HasFailure()) return;
          }
          matcher.Flush();
          EXPECT_EQ(next, frames.size());
        }
        // Every thread, once it has run (the matcher's end waits for them).
        EXPECT_EQ(formatters.load(), threads);
        if (HasFailure()) return;
      }
  }
}

}  // namespace
}  // namespace tarn
