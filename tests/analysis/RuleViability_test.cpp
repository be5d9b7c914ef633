// Which rules can never match: each verdict against rules that look alike but can, and against
// the reference matcher itself. A rule called live must have a frame that matches it; a rule
// called dead must match no frame, neither a random one nor one built for it.
#include "analysis/RuleViability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"

// Rules are written with designated initializers; the fields left out stay 0/empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarn {
namespace {

using V = TViability;

// An address in the segment, or nullopt when none can be: a completion of the prefix for
// internal, one of two addresses with different first digits for external.
std::optional<std::string> AddressIn(uint8_t segment, const std::string& internal) {
  auto valid = [](const std::string& a) {
    unsigned b[4];
    char tail;
    if (std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4)
      return false;
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::all_of(std::begin(b), std::end(b), [](unsigned v) { return v <= 255; }) &&
           a == text;
  };
  // Any non-empty prefix can start at most one of these two, since their first digits differ; an
  // empty prefix starts both, so no external address exists, which is what the "INTERNAL empty"
  // case expects.
  if (segment == segExternal) {
    for (const std::string a : {"8.8.8.8", "1.2.3.4"})
      if (!a.starts_with(internal)) return a;
    return std::nullopt;
  }
  // Any segment value other than internal or external gets a fixed address.
  if (segment != segInternal) return "8.8.4.4";
  for (const std::string tail : {"", "0", "1"}) {
    std::string a = internal + tail;
    while (std::count(a.begin(), a.end(), '.') < 3) a += ".0";
    // A prefix such as "10.0.0.1." has four dots and a trailing dot; dropping that dot leaves
    // exactly that host. "10.0.0.1.1" keeps its fourth dot and fails the check.
    if (std::count(a.begin(), a.end(), '.') == 4 && a.ends_with('.')) a.pop_back();  // one host
    if (valid(a)) return a;
  }
  return std::nullopt;
}

// A port that the test passes, among the ends of its interval and the ends of the port range.
std::optional<int> PassingPort(uint8_t mode, int32_t from, int32_t end) {
  // Tries only these eight candidates. The 64-bit arithmetic keeps from-1 and end+1 from
  // overflowing at the int32 limits, and values outside 0..65535 are skipped before PortMatches
  // sees them.
  for (const int64_t p : {int64_t{0}, int64_t{65535}, int64_t{from}, int64_t{from} - 1,
                          int64_t{from} + 1, int64_t{end}, int64_t{end} + 1, int64_t{end} - 1})
    if (p >= 0 && p <= 65535 && PortMatches(mode, from, end, std::to_string(p)))
      return static_cast<int>(p);
  return std::nullopt;
}

// Writes the free ones of four bytes so that they sum to target; false when they cannot.
bool FillSum(std::vector<uint8_t>& f, size_t at, int32_t target, const std::vector<bool>& fixed) {
  // Subtracts the pinned bytes first. Each free byte then takes as much of the rest as it can
  // hold. Target 300 with no pinned bytes gives 255, 45, 0, 0. Target 1021 leaves 1 after four
  // 255s, and a negative target stays negative, so both return false.
  int32_t rest = target;
  for (size_t i = at; i < at + 4; ++i)
    if (fixed[i]) rest -= f[i];
  for (size_t i = at; i < at + 4; ++i)
    if (!fixed[i]) {
      f[i] = static_cast<uint8_t>(std::clamp(rest, 0, 255));
      rest -= f[i];
    }
  return rest == 0;
}

// Fills the port field at (hi, lo) for the test, searching the free byte when the needle pinned
// the other one; false when no value passes.
bool FillPort(std::vector<uint8_t>& f, size_t hi, uint8_t mode, int32_t from, int32_t end,
              const std::vector<bool>& fixed) {
  // Mode 0 leaves both port bytes as they are.
  if (mode == 0) return true;
  // With neither byte pinned, the port is written big-endian: the high byte at hi and the low byte
  // at hi+1.
  if (!fixed[hi] && !fixed[hi + 1]) {
    const std::optional<int> p = PassingPort(mode, from, end);
    if (!p) return false;
    f[hi] = static_cast<uint8_t>(*p >> 8);
    f[hi + 1] = static_cast<uint8_t>(*p);
    return true;
  }
  // Only the unpinned byte is varied, so this is at most 256 distinct tries. The pinned byte keeps
  // the needle's value in every try.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      if (!fixed[hi]) f[hi] = static_cast<uint8_t>(a);
      if (!fixed[hi + 1]) f[hi + 1] = static_cast<uint8_t>(b);
      if (PortMatches(mode, from, end, std::to_string(f[hi] * 256 + f[hi + 1]))) return true;
      // When the low byte is pinned, b has nothing to vary, so only a is stepped.
      if (fixed[hi + 1]) break;
    }
  return false;
}

// A frame built to match the rule, tried at each placement of the content near the header and
// with each case of folded letters there; nullopt when none matches the reference matcher.
std::optional<std::vector<uint8_t>> WitnessFrame(const TIdsRule& r, const std::string& internal) {
  std::optional<std::string> src = AddressIn(r.Source, internal);
  std::optional<std::string> dst = AddressIn(r.Dest, internal);
  // Same-address rules need one address at both ends. Two concrete but different segments cannot
  // share one, so that gives no witness. Otherwise the concrete side's address is copied to the
  // other.
  if (r.Sameip == 1) {
    if (r.Source != segAny && r.Dest != segAny && r.Source != r.Dest) return std::nullopt;
    if (r.Source == segAny) src = dst;
    dst = src;
  }
  if (!src || !dst) return std::nullopt;
  std::string needle;
  if (!r.Content.empty()) {
    std::string pattern = r.Content;
    // Letters are folded before the hex is decoded, so "|4A|" under nocase decodes as "|4a|".
    // Decoded bytes are never folded again.
    if (r.Nocase == 1)
      for (char& c : pattern)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    const std::optional<std::string> decoded = DecodeHexSection(pattern);
    // A section that DecodeHexSection refuses gives no frame, in line with the HexSection verdict.
    if (!decoded) return std::nullopt;
    needle = *decoded;
  }
  // A non-zero Offset counts from 1, so Offset 4 gives start 3; zero and negative offsets both
  // start at 0.
  const int64_t start = r.Offset != 0 ? std::max<int64_t>(r.Offset, 1) - 1 : 0;
  // With a Depth, the last start is the one that still fits the needle inside the window. Depth 3
  // for "abcd" gives last = start - 1, so the loop below never runs. Without a Depth, 13
  // placements are tried.
  const int64_t last =
      r.Depth != 0 ? start + r.Depth - static_cast<int64_t>(needle.size()) : start + 12;
  if (start > 100000) return std::nullopt;  // no frame that long is built here
  // A Depth longer than the needle is still capped at 13 placements.
  for (int64_t at = start; at <= std::min(last, start + 12); ++at) {
    // Placement 0 lands on byte 35. Offset 2 with "|00 50|" therefore writes bytes 36 and 37,
    // where the destination port is filled.
    const size_t contentAt = 35 + static_cast<size_t>(at);
    // Only letters lying below byte 46 get both cases tried, because only there can the case
    // change a port or a Seq/Ack byte sum. Each of these letters doubles the variants (2^n).
    std::vector<size_t> letters;
    for (size_t k = 0; k < needle.size(); ++k)
      if (r.Nocase == 1 && needle[k] >= 'a' && needle[k] <= 'z' && contentAt + k < 46)
        letters.push_back(k);
    for (uint32_t caps = 0; caps < (1u << letters.size()); ++caps) {
      std::vector<uint8_t> f(std::max<size_t>(46, contentAt + needle.size()) + 4, 0);
      // The needle's bytes are marked fixed so that FillPort and FillSum work around them instead
      // of overwriting them.
      std::vector<bool> fixed(f.size(), false);
      for (size_t k = 0; k < needle.size(); ++k) {
        f[contentAt + k] = static_cast<uint8_t>(needle[k]);
        fixed[contentAt + k] = true;
      }
      for (size_t i = 0; i < letters.size(); ++i)
        if (caps & (1u << i)) f[contentAt + letters[i]] -= 32;
      // The TTL is cut to one byte: 256 becomes 0 and -1 becomes 255. The matcher then sees a
      // different TTL, so out-of-range TTL rules find no witness.
      f[22] = static_cast<uint8_t>(r.TTL);
      f[23] = r.Protocol;
      unsigned a[4], b[4];
      // Results are not checked, because both addresses passed AddressIn's validity check or are
      // its fixed literals.
      std::sscanf(src->c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
      std::sscanf(dst->c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]);
      for (int i = 0; i < 4; ++i) {
        f[26 + static_cast<size_t>(i)] = static_cast<uint8_t>(a[i]);
        f[30 + static_cast<size_t>(i)] = static_cast<uint8_t>(b[i]);
      }
      // A variant that cannot satisfy a port or a byte sum is skipped. For example, "Seq 65 under
      // an a" pins 97 into the Seq bytes, which sums past 65, while its capital variant pins
      // exactly 65.
      if (!FillPort(f, 34, r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd, fixed) ||
          !FillPort(f, 36, r.DestPortmode, r.DestPortFrom, r.DestPortEnd, fixed) ||
          (r.Seq != 0 && !FillSum(f, 38, r.Seq, fixed)) ||
          (r.Ack != 0 && !FillSum(f, 42, r.Ack, fixed)))
        continue;
      const TDecodedPacket p = DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size()));
      // Only a frame that the reference matcher accepts counts as a witness.
      if (RuleMatches(r, p, internal)) return f;
    }
  }
  return std::nullopt;
}

// Keeps every field given and sets only the protocol, to 6.
TIdsRule Tcp(TIdsRule r) {
  r.Protocol = 6;
  return r;
}

// An empty Internal means the INTERNAL setting is not known. Want is the verdict CheckRule must
// return.
struct TCase {
  const char* Name;
  TIdsRule Rule;
  std::optional<std::string> Internal;
  V Want;
};

// Each dead kind next to rules that look the same but can match.
const std::vector<TCase> kCases = {
    {"address mode 3", Tcp({.Source = 3}), "192.168.1", V::AddressMode},
    {"destination mode 255", Tcp({.Dest = 255}), std::nullopt, V::AddressMode},
    {"internal source", Tcp({.Source = 2}), "192.168.1", V::Live},
    {"port mode 5", Tcp({.DestPortmode = 5, .DestPortFrom = 80}), "", V::PortMode},
    {"port mode 15", Tcp({.SourcePortmode = 15}), "", V::PortMode},
    {"port mode 14", Tcp({.DestPortmode = 14, .DestPortFrom = 1024}), "", V::Live},
    {"UDP with a port",
     {.DestPortmode = 1, .DestPortFrom = 53, .Protocol = 17},
     "",
     V::PortWithoutTcp},
    {"ICMP with NOT any", {.SourcePortmode = 10, .Protocol = 1}, "", V::PortWithoutTcp},
    {"UDP without a port", {.Protocol = 17}, "", V::Live},
    {"TCP with the UDP rule's port", Tcp({.DestPortmode = 1, .DestPortFrom = 53}), "", V::Live},
    {"range 90:80", Tcp({.DestPortmode = 2, .DestPortFrom = 90, .DestPortEnd = 80}), "",
     V::PortNeverPasses},
    {"NOT range 90:80", Tcp({.DestPortmode = 12, .DestPortFrom = 90, .DestPortEnd = 80}), "",
     V::Live},
    {"port 70000", Tcp({.DestPortmode = 1, .DestPortFrom = 70000}), "", V::PortNeverPasses},
    {"NOT 0:65535", Tcp({.SourcePortmode = 12, .SourcePortEnd = 65535}), "", V::PortNeverPasses},
    {"NOT :65535", Tcp({.DestPortmode = 13, .DestPortFrom = 65535}), "", V::PortNeverPasses},
    {"NOT 0:", Tcp({.DestPortmode = 14, .DestPortFrom = 0}), "", V::PortNeverPasses},
    {"NOT 1:", Tcp({.DestPortmode = 14, .DestPortFrom = 1}), "", V::Live},
    {"NOT :65534", Tcp({.DestPortmode = 13, .DestPortFrom = 65534}), "", V::Live},
    {"TTL 256", Tcp({.TTL = 256}), "", V::TtlRange},
    {"TTL -1", Tcp({.TTL = -1}), "", V::TtlRange},
    {"TTL 255", Tcp({.TTL = 255}), "", V::Live},
    {"Seq as a sequence number", Tcp({.Seq = 1958810375}), "", V::ByteSumRange},
    {"Ack 1021", Tcp({.Ack = 1021}), "", V::ByteSumRange},
    {"Ack 1020", Tcp({.Ack = 1020}), "", V::Live},
    {"hex G", Tcp({.Content = "|4G|"}), "", V::HexSection},
    {"odd hex digits", Tcp({.Content = "x|41 4|"}), "", V::HexSection},
    {"4G without bars", Tcp({.Content = "4G"}), "", V::Live},
    {"one bar", Tcp({.Content = "a|b"}), "", V::Live},
    {"empty section", Tcp({.Content = "||"}), "", V::EmptyPattern},
    {"nocase hex capital", Tcp({.Content = "|41|", .Nocase = 1}), "", V::HexCapitalNocase},
    {"nocase hex digits folded to a capital", Tcp({.Content = "|4A|", .Nocase = 1}), "",
     V::HexCapitalNocase},
    {"nocase written capital", Tcp({.Content = "A", .Nocase = 1}), "", V::Live},
    {"hex capital, case kept", Tcp({.Content = "|41|"}), "", V::Live},
    {"second section stays literal", Tcp({.Content = "|41| |42|"}), "", V::Live},
    {"depth 3 for 4 bytes", Tcp({.Content = "abcd", .Depth = 3}), "", V::DepthShort},
    {"depth -1", Tcp({.Content = "a", .Depth = -1}), "", V::DepthShort},
    {"depth 2 for 2 decoded bytes", Tcp({.Content = "|0D 0A|", .Depth = 2}), "", V::Live},
    {"sameip external to internal", Tcp({.Source = 1, .Dest = 2, .Sameip = 1}), "192.168.1",
     V::SameipSegments},
    {"sameip internal to internal", Tcp({.Source = 2, .Dest = 2, .Sameip = 1}), "192.168.1",
     V::Live},
    {"external to internal", Tcp({.Source = 1, .Dest = 2}), "192.168.1", V::Live},
    {"content over the destination port",
     Tcp({.DestPortmode = 1, .DestPortFrom = 80, .Content = "ab", .Depth = 3}), "", V::HeaderClash},
    {"content writing the destination port",
     Tcp({.DestPortmode = 1, .DestPortFrom = 80, .Content = "|00 50|", .Offset = 2, .Depth = 2}),
     "", V::Live},
    {"content after the header bytes",
     Tcp({.DestPortmode = 1, .DestPortFrom = 80, .Content = "ab"}), "", V::Live},
    {"content over the Seq bytes", Tcp({.Seq = 10, .Content = "zzzz", .Offset = 4, .Depth = 4}), "",
     V::HeaderClash},
    {"content that is the Seq bytes", Tcp({.Seq = 488, .Content = "zzzz", .Offset = 4, .Depth = 4}),
     "", V::Live},
    {"Seq 65 under an a",
     {.Seq = 65, .Protocol = 17, .Content = "a", .Offset = 4, .Depth = 1},
     "",
     V::HeaderClash},
    {"Seq 65 under a caseless a",
     {.Seq = 65, .Protocol = 17, .Content = "a", .Offset = 4, .Depth = 1, .Nocase = 1},
     "",
     V::Live},
    {"external, INTERNAL empty", Tcp({.Source = 1}), "", V::NoExternal},
    {"external, INTERNAL not known", Tcp({.Source = 1}), std::nullopt, V::Live},
    {"internal, INTERNAL empty", Tcp({.Dest = 2}), "", V::Live},
    {"internal, INTERNAL a network", Tcp({.Dest = 2}), "192.168.1.0/24", V::NoInternal},
    {"internal, INTERNAL 256", Tcp({.Source = 2}), "256", V::NoInternal},
    {"internal, INTERNAL 25", Tcp({.Source = 2}), "25", V::Live},
    {"internal, INTERNAL 10.", Tcp({.Source = 2}), "10.", V::Live},
    {"internal, INTERNAL one address", Tcp({.Source = 2}), "10.0.0.1.", V::Live},
    {"internal, INTERNAL past an address", Tcp({.Source = 2}), "10.0.0.1.1", V::NoInternal},
    {"ip rule", {.Protocol = 4}, "", V::OnlyIpInIp},
    {"unrecognised protocol word", {.Protocol = 0}, "", V::OnlyProtocolZero},
};

TEST(RuleViability, EachDeadKindAndItsLiveLookAlikes) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const V got = CheckRule(c.Rule, c.Internal);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.Want)) << ViabilityReason(got);
    // The verdict must hold for the reference matcher too.
    const std::string internal = c.Internal.value_or("192.168.1");
    const std::optional<std::vector<uint8_t>> frame = WitnessFrame(c.Rule, internal);
    // Dead and witnessed must be opposites: a live rule needs a built frame, and a dead rule must
    // defeat every placement and case tried.
    EXPECT_EQ(frame.has_value(), !IsDead(c.Want));
  }
}

TEST(RuleViability, EveryKindHasItsTexts) {
  std::set<std::string> ones, manies;
  // Equal set and kind counts prove that no two kinds share a singular or a plural text.
  for (int k = 0; k < kViabilityKinds; ++k) {
    ones.insert(ViabilityReason(static_cast<V>(k)));
    manies.insert(ViabilityPlural(static_cast<V>(k)));
  }
  EXPECT_EQ(ones.size(), static_cast<size_t>(kViabilityKinds));
  EXPECT_EQ(manies.size(), static_cast<size_t>(kViabilityKinds));
}

// Rules drawn toward the edges: invalid modes, empty ranges, byte sums out of range, faulty and
// case-folded hex, short windows over the header bytes, contradictory segments.
class TEdgeRules {
 public:
  // Seeded, so every run draws the same rules and frames.
  explicit TEdgeRules(uint32_t seed) : rng_(seed) {}

  TIdsRule Rule() {
    TIdsRule r;
    // Repeated entries weight the draw; the value 0 comes up half the time here. 3 and 7 are
    // values outside the ones the case table calls live.
    r.Source = Choose<uint8_t>({0, 0, 0, 1, 2, 3});
    r.Dest = Choose<uint8_t>({0, 0, 0, 1, 2, 7});
    r.Protocol = Choose<uint8_t>({6, 6, 6, 6, 17, 1, 4, 0});
    Port(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd);
    Port(r.DestPortmode, r.DestPortFrom, r.DestPortEnd);
    if (Pick(5) == 0) r.TTL = Choose<int32_t>({1, 64, 255, 256, -1});
    if (Pick(4) == 0) r.Seq = Choose<int32_t>({1, 65, 97, 194, 300, 1020, 1021, -3});
    if (Pick(5) == 0) r.Ack = Choose<int32_t>({2, 130, 1020, 1021, INT_MAX});
    // Three rules in four get content.
    if (Pick(4) != 0) {
      r.Content = Choose<std::string>({"a", "ab", "zz", "Ab", "|00 50|", "|41|", "|4a 62|", "||",
                                       "|4G|", "x|0|", "|61| |62|", "a|b", "|FF FF FF FF|", "|00|P",
                                       "GET /", "|20|"});
      // The value 2 is kept here alongside 0 and 1.
      r.Nocase = Choose<uint8_t>({0, 0, 1, 2});
      if (Pick(2)) r.Offset = Choose<int32_t>({0, 1, 2, 3, 4, 6, 8, 11, 12, -4});
      if (Pick(2)) r.Depth = Choose<int32_t>({0, 1, 2, 3, 4, 5, 8, 12, -1});
    }
    r.Sameip = Choose<uint8_t>({0, 0, 0, 1, 2});
    return r;
  }

  // Lengths run from 34 to 63 bytes, so some frames end before the port or Seq/Ack bytes.
  std::vector<std::vector<uint8_t>> Frames(int count) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> f(static_cast<size_t>(34 + Pick(30)));
      // Byte() is drawn on every call, even when another entry is chosen.
      for (uint8_t& b : f) b = Choose<uint8_t>({0, 1, 'a', 'A', 'b', 'z', 0x50, 0xFF, Byte()});
      f[23] = Choose<uint8_t>({6, 6, 17, 1, 4, 0});
      // Copies the source address over the destination address.
      if (Pick(3) == 0) std::copy_n(f.begin() + 26, 4, f.begin() + 30);  // sameip
      if (Pick(3) == 0) {
        // Places one fixed private address at either end.
        static const uint8_t lan[4] = {192, 168, 1, 5};
        std::copy_n(lan, 4, f.begin() + (Pick(2) ? 26 : 30));
      }
      out.push_back(std::move(f));
    }
    return out;
  }

 private:
  // Returns a value in [0, n).
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  uint8_t Byte() { return static_cast<uint8_t>(rng_()); }
  template <typename T>
  T Choose(std::initializer_list<T> values) {
    return values.begin()[Pick(static_cast<int>(values.size()))];
  }
  void Port(uint8_t& mode, int32_t& from, int32_t& end) {
    // Half the time the port test stays at its default mode.
    if (Pick(2) == 0) return;
    mode = Choose<uint8_t>({1, 2, 3, 4, 10, 11, 12, 13, 14, 5, 15});
    from = Choose<int32_t>({0, 1, 80, 1024, 24832, 65534, 65535, 70000, -1});
    end = Choose<int32_t>({0, 80, 1024, 65535, -1});
  }

  std::mt19937 rng_;
};

// The check against the reference matcher, both ways: every rule called dead matches no frame,
// random or built for it, and every rule called live has a built frame that matches. The
// compiled matcher runs exactly the rules the check lets through and never reports a dead one.
TEST(RuleViability, AgreesWithTheMatchers) {
  // The prefixes cover an ordinary prefix, an empty one, a single digit, a trailing dot, and a
  // network form that AddressIn can complete to no address.
  const std::vector<std::string> prefixes = {"192.168.1", "", "1", "10.", "192.168.1.0/24"};
  int dead = 0, live = 0;
  std::set<int> kinds;
  // 4 seeds × 600 rules × 5 prefixes gives 12000 verdicts.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TEdgeRules gen(seed);
    TIdsRulesets sets;
    TIdsRules& rules = sets.Add().Rules;
    for (int i = 0; i < 600; ++i) rules.Add(gen.Rule());
    std::vector<std::vector<uint8_t>> bytes = gen.Frames(300);
    std::vector<TDecodedPacket> frames;
    for (const auto& f : bytes)
      frames.push_back(DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size())));

    // Compilation happens once per seed, while the verdicts are checked per prefix. The rule set
    // compared against it is therefore the one CheckRule lets through with an unknown INTERNAL.
    const auto compiled = TCompiledRules::Compile(sets);
    std::set<int> runs;
    for (const TCompiledRule& c : compiled->Rules()) runs.insert(c.Rule);
    for (int i = 0; i < rules.Count(); ++i)
      ASSERT_EQ(runs.count(i) > 0, !IsDead(CheckRule(rules[i], std::nullopt))) << "rule " << i;

    TFastMatcher fast(compiled);
    for (const std::string& internal : prefixes) {
      // Records which rules are dead under this prefix, for the matcher hit check below.
      std::vector<bool> isDead(static_cast<size_t>(rules.Count()));
      for (int i = 0; i < rules.Count(); ++i) {
        const TIdsRule& r = rules[i];
        const V v = CheckRule(r, internal);
        isDead[static_cast<size_t>(i)] = IsDead(v);
        kinds.insert(static_cast<int>(v));
        const bool witnessed = WitnessFrame(r, internal).has_value();
        ASSERT_EQ(witnessed, !IsDead(v))
            << "rule " << i << " prefix '" << internal << "': " << ViabilityReason(v);
        if (!IsDead(v)) {
          ++live;
          continue;
        }
        ++dead;
        // Each dead rule is also run against all 300 random frames.
        for (size_t f = 0; f < frames.size(); ++f)
          ASSERT_FALSE(RuleMatches(r, frames[f], internal)) << "rule " << i << " frame " << f;
      }
      for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<TRuleHit> hits;
        fast.Match(frames[f], internal, hits);
        // The compiled matcher may miss live rules here, but it must never report one judged dead
        // under the same prefix.
        for (const TRuleHit& h : hits) ASSERT_FALSE(isDead[static_cast<size_t>(h.Rule)]);
      }
    }
  }
  // Both sides must be well filled, and every verdict drawn, for the comparison to mean much.
  EXPECT_GT(dead, 1000);
  // Below these counts, the agreement checks above would prove little.
  EXPECT_GT(live, 1000);
  // Every verdict kind must have been drawn at least once across the seeds and prefixes.
  EXPECT_EQ(kinds.size(), static_cast<size_t>(kViabilityKinds));
}

}  // namespace
}  // namespace tarn
