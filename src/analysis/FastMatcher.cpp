// The per-frame path of the compiled rules.
#include "analysis/FastMatcher.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "analysis/MatchProfile.h"
#include "base/InternalNetwork.h"

namespace tarn {
namespace {

inline uint8_t Fold(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// The address texts are equal exactly when both are missing or both bytes are the same: the
// text of an address is unique to its bytes (and a frame's two addresses are of one version).
bool SameAddressText(const TDecodedPacket& p) {
  if (p.IpVersion == 6) return p.Source6 == p.Dest6;
  return p.HasSourceAddress == p.HasDestAddress &&
         (!p.HasSourceAddress || p.SourceBytes == p.DestBytes);
}

// Everything MatchRules tests except addresses, protocol and content.
bool HeadPasses(const TCompiledRule& r, const TDecodedPacket& p) {
  if (!r.SourcePort.Passes(p.SourcePortNumber) || !r.DestPort.Passes(p.DestPortNumber))
    return false;
  if (r.TTL != 0 && p.TTL != r.TTL) return false;
  if (r.Ack != 0 && p.Ack != r.Ack) return false;
  if (r.Seq != 0 && p.Seq != r.Seq) return false;
  if (r.Sameip && !SameAddressText(p)) return false;
  return true;
}

bool CaselessEqual(const uint8_t* window, const std::string& needle) {
  for (size_t j = 0; j < needle.size(); ++j)
    if (Fold(window[j]) != static_cast<uint8_t>(needle[j])) return false;
  return true;
}

// Where c, or its capital, next occurs in [from, end); end when nowhere.
const uint8_t* NextEitherCase(const uint8_t* from, const uint8_t* end, uint8_t c) {
  const auto* small =
      static_cast<const uint8_t*>(std::memchr(from, c, static_cast<size_t>(end - from)));
  if (c < 'a' || c > 'z') return small ? small : end;
  const uint8_t* stop = small ? small : end;
  const auto* capital =
      static_cast<const uint8_t*>(std::memchr(from, c - 32, static_cast<size_t>(stop - from)));
  return capital ? capital : stop;
}

// Whether needle occurs in the bytes; a caseless needle holds no capitals. The caseless search
// jumps between occurrences of the needle's first byte: most contents are searched whole.
bool Contains(const uint8_t* bytes, size_t size, const std::string& needle, bool caseless) {
  const size_t n = needle.size();
  if (n > size) return false;
  if (!caseless) return memmem(bytes, size, needle.data(), n) != nullptr;
  const uint8_t* const end = bytes + (size - n + 1);  // the last possible start, plus one
  const auto first = static_cast<uint8_t>(needle[0]);
  for (const uint8_t* at = NextEitherCase(bytes, end, first); at != end;
       at = NextEitherCase(at + 1, end, first))
    if (CaselessEqual(at, needle)) return true;
  return false;
}

// The content window of MatchRules; nullopt when the needle cannot fit in it.
std::optional<TContentWindow> WindowOf(const TCompiledRule& r, size_t needle, size_t size,
                                       TDetectionMode mode) {
  const std::optional<TContentWindow> w = ContentWindow(r.Offset, r.Depth, size, mode);
  if (!w || needle > w->Count) return std::nullopt;
  return w;
}

// The probe of the plain path: every hook is the bare test, so the compiler leaves no trace.
struct TNoProbe {
  template <class TTest>
  bool Check(uint32_t, TTest&& test) {
    return test();
  }
  template <class TScan>
  void Prefilter(TScan&& scan) {
    scan();
  }
  void Hit(uint32_t) {}
};

}  // namespace

TFastMatcher::TFastMatcher(std::shared_ptr<const TCompiledRules> rules) : rules_(std::move(rules)) {
  if (rules_->Prefilter()) scratch_ = rules_->Prefilter()->NewScratch();
}

int TFastMatcher::Segment(const std::array<uint8_t, 4>& bytes, bool has) {
  if (!has) return segmentPrefix_.empty() ? 2 : 1;
  uint32_t address;
  std::memcpy(&address, bytes.data(), sizeof address);
  TSegmentEntry& entry = segments_[(address * 2654435761u) >> 26];
  if (entry.Segment != 0 && entry.Address == address) return entry.Segment;
  entry.Address = address;
  entry.Segment = AddressTextIsInternal(bytes.data(), true, segmentPrefix_) ? 2 : 1;
  return entry.Segment;
}

int TFastMatcher::Segment6(const std::array<uint8_t, 16>& bytes) {
  uint32_t hash = 2166136261u;
  for (const uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  TSegment6Entry& entry = segments6_[hash % segments6_.size()];
  if (entry.Segment != 0 && entry.Address == bytes) return entry.Segment;
  entry.Address = bytes;
  entry.Segment = AddressIsInternal(Ipv6Text(bytes.data()), segmentPrefix_) ? 2 : 1;
  return entry.Segment;
}

void TFastMatcher::Match(const TDecodedPacket& packet, std::string_view internalNetwork,
                         std::vector<TRuleHit>& hits) {
  TNoProbe none;
  Run(packet, internalNetwork, hits, none);
}

void TFastMatcher::MatchProfiled(const TDecodedPacket& packet, std::string_view internalNetwork,
                                 std::vector<TRuleHit>& hits, TMatchProfile& profile) {
  Run(packet, internalNetwork, hits, profile);
}

template <class TProbe>
void TFastMatcher::Run(const TDecodedPacket& packet, std::string_view internalNetwork,
                       std::vector<TRuleHit>& hits, TProbe& probe) {
  const TDetectionMode mode = rules_->Mode();
  const bool snort = mode == TDetectionMode::Snort;
  if (snort && packet.IpVersion == 0) return;
  const TProtocolGroup* own = rules_->Group(packet.Protocol);
  // In snort mode the rules of protocol 4 ("ip") apply to every IP frame as well; the sort
  // below merges their hits into set-then-rule order.
  const TProtocolGroup* ip =
      snort && packet.Protocol != kProtocolIp ? rules_->Group(kProtocolIp) : nullptr;
  if (!own && !ip) return;
  const std::vector<TCompiledRule>& rules = rules_->Rules();
  // Segment 1 external, 2 internal; a rule's pair applies when each side is 0 or this one.
  // From the raw bytes: the packet may have been decoded without its texts.
  if (internalNetwork != segmentPrefix_) {
    segmentPrefix_.assign(internalNetwork);
    segments_.fill({});
    segments6_.fill({});
  }
  const bool v6 = packet.IpVersion == 6;
  const int src =
      v6 ? Segment6(packet.Source6) : Segment(packet.SourceBytes, packet.HasSourceAddress);
  const int dst = v6 ? Segment6(packet.Dest6) : Segment(packet.DestBytes, packet.HasDestAddress);
  const auto cls = static_cast<size_t>((src - 1) * 2 + (dst - 1));

  matched_.clear();
  auto check = [&](uint32_t i) {
    if (probe.Check(i, [&] { return HeadPasses(rules[i], packet); })) matched_.push_back(i);
  };
  // Rules filed under a value are only looked up by this frame's value; the sort below restores
  // set-then-rule order.
  auto testFiled = [&](const TFiledRules& filed, int32_t value) {
    if (filed.Empty()) return;
    for (const TFiledRules::TEntry& e : filed.Of(value)) check(e.Rule);
  };
  auto testPlain = [&](const TProtocolGroup* group) {
    if (!group) return;
    const TPlainRules& plain = group->Plain[cls];
    if (plain.AlwaysByPort.Built()) {
      for (const uint32_t i : plain.AlwaysByPort.Candidates(packet.DestPortNumber)) check(i);
    } else {
      for (const uint32_t i : plain.Always) check(i);
    }
    if (!plain.SameAddress.empty() && SameAddressText(packet))
      for (const uint32_t i : plain.SameAddress) check(i);
    testFiled(plain.ByTTL, packet.TTL);
    testFiled(plain.BySeq, packet.Seq);
    testFiled(plain.ByAck, packet.Ack);
  };
  testPlain(own);
  testPlain(ip);

  const TContentPrefilter* prefilter = rules_->Prefilter();
  const bool scan = prefilter && !packet.Content.empty() &&
                    ((own && own->HasContent[cls]) || (ip && ip->HasContent[cls]));
  if (scan) {
    found_.clear();
    probe.Prefilter([&] { prefilter->Scan(packet.Content, *scratch_, found_); });
    // A prefilter hit only names a candidate: the frame's bytes decide, also for rules whose
    // window is the whole content, so a prefilter that reports too much costs time, never hits.
    const std::vector<TPrefilterPattern>& patterns = rules_->Patterns();
    const auto* content = reinterpret_cast<const uint8_t*>(packet.Content.data());
    const size_t size = packet.Content.size();
    for (const uint32_t pattern : found_) {
      if (pattern >= patterns.size()) continue;
      const TPrefilterPattern& needle = patterns[pattern];
      int anywhere = -1;  // whether the needle occurs in the whole content; -1 not yet looked at
      for (const TPatternRule& candidate : rules_->RulesOfPattern(pattern)) {
        const bool protocol =
            candidate.Protocol == packet.Protocol || (ip && candidate.Protocol == kProtocolIp);
        if (!protocol || !(candidate.Classes >> cls & 1u)) continue;
        const uint32_t i = candidate.Rule;
        const TCompiledRule& r = rules[i];
        const bool passed = probe.Check(i, [&] {
          if (!HeadPasses(r, packet)) return false;
          const std::optional<TContentWindow> w = WindowOf(r, needle.Bytes.size(), size, mode);
          if (!w) return false;
          if (w->Start == 0 && w->Count == size) {
            if (anywhere < 0) anywhere = Contains(content, size, needle.Bytes, needle.Caseless);
            return anywhere != 0;
          }
          return Contains(content + w->Start, w->Count, needle.Bytes, needle.Caseless);
        });
        if (passed) matched_.push_back(i);
      }
    }
  }
  if (matched_.empty()) return;
  std::sort(matched_.begin(), matched_.end());
  // A prefilter that reports a pattern twice must not double its rules' hits.
  matched_.erase(std::unique(matched_.begin(), matched_.end()), matched_.end());
  for (const uint32_t i : matched_) {
    probe.Hit(i);
    hits.push_back({rules[i].Set, rules[i].Rule});
  }
}

}  // namespace tarn
