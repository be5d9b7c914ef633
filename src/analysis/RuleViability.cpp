// Deciding whether a rule can ever match, from the tests MatchRules runs and the bytes
// DecodeFrame takes them from.
#include "analysis/RuleViability.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "analysis/PortRange.h"
#include "base/InternalNetwork.h"

namespace tarn {
namespace {

// Whether the text of some IPv6 address may begin with prefix: lower-case hex digits, colons
// and the dots of a mapped IPv4 address. Errs towards yes, as it only keeps a rule from being
// called dead.
bool MayBeginIpv6Text(std::string_view prefix) {
  return prefix.find(":::") == std::string_view::npos &&
         prefix.find_first_not_of("0123456789abcdef:.") == std::string_view::npos;
}

bool ValidPortMode(uint8_t mode) {
  return mode <= 4 || (mode >= 10 && mode <= 14);
}

// A content byte a frame may hold there: a needle byte, with its capital when folded; free
// (all 256 values) when the needle does not cover it.
struct TByteChoice {
  int Count = 0;  // 0: free
  std::array<uint8_t, 2> Values{};
};

// Content positions 1..11 are the frame bytes 35..45, which the port, Seq and Ack tests read too.
constexpr size_t kHeaderBytesInContent = 46 - kContentStart;

using THeaderChoices = std::array<TByteChoice, kHeaderBytesInContent>;

// Whether some pair of bytes (hi, lo) the choices allow gives a port the test passes.
bool PortReachable(const TPortRange& test, const TByteChoice& hi, const TByteChoice& lo) {
  if (hi.Count == 0 && lo.Count == 0) return true;  // every port can be written
  auto values = [](const TByteChoice& c, auto&& each) {
    if (c.Count == 0) {
      for (int v = 0; v < 256; ++v) each(v);
    } else {
      for (int i = 0; i < c.Count; ++i) each(c.Values[static_cast<size_t>(i)]);
    }
  };
  bool found = false;
  values(hi, [&](int h) { values(lo, [&](int l) { found = found || test.Passes(h * 256 + l); }); });
  return found;
}

// Whether four bytes the choices allow can sum to target.
bool SumReachable(int32_t target, const TByteChoice* bytes) {
  int freeBytes = 0;
  std::vector<int32_t> sums{0};
  for (int i = 0; i < 4; ++i) {
    if (bytes[i].Count == 0) {
      ++freeBytes;
      continue;
    }
    std::vector<int32_t> next;
    for (const int32_t s : sums)
      for (int k = 0; k < bytes[i].Count; ++k)
        next.push_back(s + bytes[i].Values[static_cast<size_t>(k)]);
    sums = std::move(next);
  }
  for (const int32_t s : sums)
    if (target - s >= 0 && target - s <= 255 * freeBytes) return true;
  return false;
}

bool HeaderAllows(const TIdsRule& r, const THeaderChoices& c) {
  const TByteChoice free;
  if (r.Protocol == kProtocolTcp) {
    // The source port's high byte (34) lies before the content.
    if (r.SourcePortmode != 0 &&
        !PortReachable(PortRangeOf(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd), free,
                       c[0]))
      return false;
    if (r.DestPortmode != 0 &&
        !PortReachable(PortRangeOf(r.DestPortmode, r.DestPortFrom, r.DestPortEnd), c[1], c[2]))
      return false;
  }
  if (r.Seq != 0 && !SumReachable(r.Seq, &c[3])) return false;
  if (r.Ack != 0 && !SumReachable(r.Ack, &c[7])) return false;
  return true;
}

// A window that ends within the first 11 content bytes pins the needle onto bytes that the port,
// Seq and Ack tests read as well; the rule is dead when no placement suits them all. A window
// reaching further always leaves a placement after byte 45, so only short windows are tried.
bool SomePlacementFits(const TIdsRule& r, const std::string& needle, bool folded) {
  if (r.Depth == 0) return true;
  const int64_t start = r.Offset != 0 ? std::max<int32_t>(r.Offset, 1) - 1 : 0;
  const int64_t last = start + r.Depth - static_cast<int64_t>(needle.size());
  if (last >= static_cast<int64_t>(kHeaderBytesInContent)) return true;
  for (int64_t at = start; at <= last; ++at) {
    THeaderChoices choices{};
    for (size_t k = 0; k < needle.size(); ++k) {
      const auto index = static_cast<size_t>(at) + k;
      if (index >= choices.size()) break;
      const auto byte = static_cast<uint8_t>(needle[k]);
      TByteChoice& c = choices[index];
      c.Values = {byte, static_cast<uint8_t>(byte - 32)};
      c.Count = folded && byte >= 'a' && byte <= 'z' ? 2 : 1;
    }
    if (HeaderAllows(r, choices)) return true;
  }
  return false;
}

// The content verdict. Classic folds the pattern before its hex section is decoded, so a capital
// written in hex can never be found in folded content; snort folds the decoded bytes, and its
// content is the payload, which no header test reads.
TViability CheckContent(const TIdsRule& r, TDetectionMode mode) {
  if (r.Content.empty()) return TViability::Live;
  const bool classic = mode == TDetectionMode::Classic;
  const bool fold = r.Nocase == 1;
  const std::optional<std::string> needle = SearchedPattern(r.Content, fold, mode);
  if (!needle) return TViability::HexSection;
  if (needle->empty()) return TViability::EmptyPattern;
  if (fold && classic)
    for (const char ch : *needle)
      if (ch >= 'A' && ch <= 'Z') return TViability::HexCapitalNocase;
  if (r.Depth < 0 || (r.Depth > 0 && static_cast<size_t>(r.Depth) < needle->size()))
    return TViability::DepthShort;
  if (classic && !SomePlacementFits(r, *needle, fold)) return TViability::HeaderClash;
  return TViability::Live;
}

struct TReasonText {
  const char* One;
  const char* Many;
};

constexpr std::array<TReasonText, kViabilityKinds> kReasons = {{
    {"can match", "rules that can match"},
    {"address mode above 2", "rules with an address mode above 2"},
    {"port mode outside 0-4 and 10-14", "rules with a port mode outside 0-4 and 10-14"},
    {"non-TCP rule with a port test: only TCP frames carry ports",
     "non-TCP rules with a port test"},
    {"port test that no port 0-65535 passes", "rules with a port test no port passes"},
    {"TTL outside 1-255", "rules with a TTL outside 1-255"},
    {"Seq or Ack outside 1-1020: frames give the sum of four bytes",
     "rules with a Seq or Ack outside 1-1020"},
    {"content hex section is not pairs of hex digits", "rules with a faulty hex section"},
    {"content is empty once decoded", "rules whose content decodes to nothing"},
    {"nocase content with a capital written in hex", "nocase rules with a capital in hex"},
    {"depth shorter than the content", "rules with a depth shorter than the content"},
    {"sameip with one side internal and the other external",
     "sameip rules with one side internal, the other external"},
    {"content window overlaps the port, Seq or Ack bytes and contradicts their tests",
     "rules whose content contradicts their port, Seq or Ack tests"},
    {"wants an external address, but INTERNAL is empty (every address is internal)",
     "rules wanting an external address while INTERNAL is empty"},
    {"wants an internal address, but no address begins with INTERNAL",
     "rules wanting an internal address that INTERNAL never begins"},
    {"\"ip\" rule: protocol 4 matches only IP-in-IP frames", "\"ip\" rules (IP-in-IP only)"},
    {"protocol 0: matches only frames whose protocol byte is 0", "rules of protocol 0"},
}};

// Where snort mode words a verdict otherwise; null entries keep the classic words.
constexpr std::array<TReasonText, kViabilityKinds> kSnortReasons = [] {
  std::array<TReasonText, kViabilityKinds> r{};
  r[static_cast<size_t>(TViability::PortWithoutTcp)] = {
      "port test on a protocol other than TCP and UDP: only their frames carry ports",
      "rules with a port test on a protocol other than TCP and UDP"};
  r[static_cast<size_t>(TViability::ByteSumRange)] = {
      "Seq or Ack outside 1-1020 or on a protocol other than TCP: frames give the sum of four "
      "bytes of TCP's fields",
      "rules with a Seq or Ack outside 1-1020 or not on TCP"};
  return r;
}();

const TReasonText& ReasonOf(TViability v, TDetectionMode mode) {
  const auto k = static_cast<size_t>(v);
  if (mode == TDetectionMode::Snort && kSnortReasons[k].One) return kSnortReasons[k];
  return kReasons[k];
}

// "1 rule ..." for one, the plural text otherwise.
std::string Counted(int n, TViability v, TDetectionMode mode) {
  std::string text = ViabilityPlural(v, mode);
  if (n == 1)
    if (const size_t at = text.find("rules"); at != std::string::npos) text.erase(at + 4, 1);
  return std::to_string(n) + " " + text;
}

}  // namespace

int TViabilityCounts::Dead() const {
  int n = 0;
  for (int k = 0; k < kViabilityKinds; ++k)
    if (IsDead(static_cast<TViability>(k))) n += Of[static_cast<size_t>(k)];
  return n;
}

int TViabilityCounts::Narrow() const {
  int n = 0;
  for (int k = 0; k < kViabilityKinds; ++k)
    if (IsNarrow(static_cast<TViability>(k))) n += Of[static_cast<size_t>(k)];
  return n;
}

std::string ViabilitySummary(const TViabilityCounts& counts, TDetectionMode mode) {
  auto list = [&](bool (*kind)(TViability)) {
    std::string out;
    for (int k = 0; k < kViabilityKinds; ++k) {
      const auto v = static_cast<TViability>(k);
      const int n = counts.Of[static_cast<size_t>(k)];
      if (!kind(v) || n == 0) continue;
      out += out.empty() ? ": " : ", ";
      out += Counted(n, v, mode);
    }
    return out;
  };
  std::string line = std::to_string(counts.Dead()) + " of " + std::to_string(counts.Rules) +
                     (counts.Rules == 1 ? " rule" : " rules") + " can never match" + list(&IsDead);
  if (counts.Narrow() > 0)
    line +=
        "; " + std::to_string(counts.Narrow()) + " more match only rare frames" + list(&IsNarrow);
  return line;
}

std::string OtherModeNote(const TIdsRules& rules, std::optional<std::string_view> internalNetwork,
                          TDetectionMode mode) {
  const TDetectionMode other =
      mode == TDetectionMode::Snort ? TDetectionMode::Classic : TDetectionMode::Snort;
  int n = 0;
  for (const TIdsRule& r : rules)
    n +=
        IsDead(CheckRule(r, internalNetwork, mode)) && !IsDead(CheckRule(r, internalNetwork, other))
            ? 1
            : 0;
  if (n == 0) return {};
  return std::to_string(n) + (n == 1 ? " rule matches" : " rules match") + " only in " +
         DetectionModeName(other) + " mode";
}

TViability CheckRule(const TIdsRule& r, std::optional<std::string_view> internalNetwork,
                     TDetectionMode mode) {
  const bool snort = mode == TDetectionMode::Snort;
  if (r.Source > segInternal || r.Dest > segInternal) return TViability::AddressMode;
  if (!ValidPortMode(r.SourcePortmode) || !ValidPortMode(r.DestPortmode))
    return TViability::PortMode;
  // In snort mode "ip" takes TCP and UDP frames with their ports.
  const bool carriesPorts = r.Protocol == kProtocolTcp ||
                            (snort && (r.Protocol == kProtocolUdp || r.Protocol == kProtocolIp));
  if (!carriesPorts && (r.SourcePortmode != 0 || r.DestPortmode != 0))
    return TViability::PortWithoutTcp;
  if (!SomePortPasses(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd) ||
      !SomePortPasses(r.DestPortmode, r.DestPortFrom, r.DestPortEnd))
    return TViability::PortNeverPasses;
  if (r.TTL < 0 || r.TTL > kMaxTtl) return TViability::TtlRange;
  if (r.Seq < 0 || r.Seq > kMaxByteSum || r.Ack < 0 || r.Ack > kMaxByteSum)
    return TViability::ByteSumRange;
  const bool carriesSeq = r.Protocol == kProtocolTcp || r.Protocol == kProtocolIp;
  if (snort && !carriesSeq && (r.Seq != 0 || r.Ack != 0)) return TViability::ByteSumRange;
  // One address text cannot both begin with the prefix and not.
  if (r.Sameip == 1 && r.Source != segAny && r.Dest != segAny && r.Source != r.Dest)
    return TViability::SameipSegments;
  if (internalNetwork) {
    const bool wantsExternal = r.Source == segExternal || r.Dest == segExternal;
    const bool wantsInternal = r.Source == segInternal || r.Dest == segInternal;
    if (wantsExternal && internalNetwork->empty()) return TViability::NoExternal;
    if (wantsInternal && !SomeAddressBeginsWith(*internalNetwork) &&
        !(snort && MayBeginIpv6Text(*internalNetwork)))
      return TViability::NoInternal;
  }
  const TViability content = CheckContent(r, mode);
  if (content != TViability::Live) return content;
  if (r.Protocol == kProtocolIp && !snort) return TViability::OnlyIpInIp;
  if (r.Protocol == 0) return TViability::OnlyProtocolZero;
  return TViability::Live;
}

const char* ViabilityReason(TViability v, TDetectionMode mode) {
  return ReasonOf(v, mode).One;
}

const char* ViabilityPlural(TViability v, TDetectionMode mode) {
  return ReasonOf(v, mode).Many;
}

}  // namespace tarn
