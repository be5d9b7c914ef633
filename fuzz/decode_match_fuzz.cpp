// Fuzz target: any bytes as one captured frame, decoded and matched against a fixed rule set in
// which every rule option is in use, with in-range and out-of-range values alike.
// Checks that decoding reads only captured bytes (ASan), that the decoded fields agree with the
// frame, and that the hits are exactly the rules that match, in set-then-rule order, for the
// reference matcher and for the compiled matcher with either prefilter engine.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/DecodedPacket.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "rules/AIds.h"
#include "support/FuzzCheck.h"

namespace {

using tarn::TIdsRule;

tarn::TIdsRulesets MakeRulesets() {
  tarn::TIdsRulesets sets;
  // Set 0: addresses, protocols, ports.
  tarn::TIdsRuleset& heads = sets.Add();
  // Set 0 first gets 30 rules, one for each of 5 segments times 6 protocols.
  for (uint8_t seg : {0, 1, 2, 3, 255})
    for (uint8_t proto : {0, 1, 4, 6, 17, 255}) {
      TIdsRule& r = heads.Rules.Add();
      r.Source = seg;
      // Maps segment 0 to 2, 1 to 1, 2 to 0 and 3 to 2 by 2 - seg % 3; 255 gets 0.
      r.Dest = static_cast<uint8_t>(seg == 255 ? 0 : 2 - seg % 3);
      r.Protocol = proto;
    }
  // There are 14 modes times 5 bounds pairs, and each pair yields two rules, so 140 rules. The
  // pairs include reversed, negative and INT_MAX/INT_MIN bounds.
  for (uint8_t mode : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 255})
    for (auto [from, end] :
         {std::pair{80, 81}, {1024, 0}, {0, 65535}, {-1, -1}, {INT_MAX, INT_MIN}}) {
      TIdsRule& src = heads.Rules.Add();
      src.Protocol = 6;
      src.SourcePortmode = mode;
      src.SourcePortFrom = from;
      src.SourcePortEnd = end;
      // The three swaps exchange the source and destination port fields of dst, so each port test
      // also appears on the destination side.
      TIdsRule& dst = heads.Rules.Add(src);
      std::swap(dst.SourcePortmode, dst.DestPortmode);
      std::swap(dst.SourcePortFrom, dst.DestPortFrom);
      std::swap(dst.SourcePortEnd, dst.DestPortEnd);
    }
  // Set 1: numbers, same address.
  tarn::TIdsRuleset& numbers = sets.Add();
  for (uint8_t proto : {6, 17}) {
    for (int32_t v : {1, 64, 128, 255, 256, -5, INT_MIN}) numbers.Rules.Add().TTL = v;
    for (int32_t v : {1, 10, 1020, 1021, -1}) numbers.Rules.Add().Seq = v;
    for (int32_t v : {4, 1020, INT_MAX}) numbers.Rules.Add().Ack = v;
    for (uint8_t v : {1, 2, 255}) numbers.Rules.Add().Sameip = v;
    // Only rules still at Protocol 0 are set. The first pass gives every rule added so far
    // protocol 6, and the second pass gives 17 only to the 18 rules added after it.
    for (TIdsRule& r : numbers.Rules)
      if (r.Protocol == 0) r.Protocol = proto;
  }
  // Set 2: content with every window and case option, valid and faulty hex sections.
  tarn::TIdsRuleset& content = sets.Add();
  const char* patterns[] = {"GET",  "get /", "|90 90|",  "USER |0D 0A|", "a|41|b|42|",
                            "|zz|", "|4|",   "|41  42|", "| 41|",        "|41 |",
                            "||",   "|",     "x|",       "\xE9\xFF",     "A"};
  const std::pair<int32_t, int32_t> windows[] = {{0, 0},
                                                 {5, 3},
                                                 {5, 0},
                                                 {0, 4},
                                                 {5, 2},
                                                 {-3, 2},
                                                 {2, -1},
                                                 {1, 1},
                                                 {1, 0},
                                                 {INT_MAX, 0},
                                                 {0, INT_MAX},
                                                 {INT_MIN, INT_MIN},
                                                 {INT_MAX, INT_MAX}};
  // Builds 15 patterns times 13 windows times 3 case values, or 585 content rules. Nocase 2 and
  // negative or extreme windows are included on purpose.
  for (const char* pattern : patterns)
    for (auto [offset, depth] : windows)
      for (uint8_t nocase : {0, 1, 2}) {
        TIdsRule& r = content.Rules.Add();
        r.Protocol = 6;
        r.Content = pattern;
        r.Offset = offset;
        r.Depth = depth;
        r.Nocase = nocase;
      }
  // Set 3: every test at once, as an imported rule carries them.
  tarn::TIdsRuleset& all = sets.Add();
  TIdsRule& r = all.Rules.Add();
  // A single rule that fills every field at once.
  r = TIdsRule{2, 1, 4,        1024, 0,  12, 1, 1024, "everything",      64,         10,
               4, 6, "|41|BC", 2,    10, 1,  1, 1001, "attempted-recon", "http://x", 3};
  // The two copies of r differ from it in one field each, Nocase and AlertMode.
  all.Rules.Add(r).Nocase = 0;
  all.Rules.Add(r).AlertMode = 255;
  return sets;
}

void CheckDecoded(const tarn::TDecodedPacket& p, const uint8_t* frame, size_t size) {
  FUZZ_CHECK(p.CapturedLength == size);
  // The wire length passed in is the size, so only its low 16 bits survive. For example, a
  // 70000-byte input must report 4464.
  FUZZ_CHECK(p.WireLength == (size & 0xFFFF));
  // A field is only expected when the input is long enough to hold its byte. Shorter inputs must
  // give 0 or an empty string, never a read past the end.
  FUZZ_CHECK(p.Protocol == (size > 23 ? frame[23] : 0));
  FUZZ_CHECK(p.TTL == (size > 22 ? frame[22] : 0));
  FUZZ_CHECK(p.SourceAddress == (size >= 30 ? tarn::AddressText(frame + 26) : ""));
  FUZZ_CHECK(p.DestAddress == (size >= 34 ? tarn::AddressText(frame + 30) : ""));
  const bool tcp = size > 23 && frame[23] == 6;
  FUZZ_CHECK(p.SourcePort ==
             (tcp && size >= 36 ? std::to_string(frame[34] * 256 + frame[35]) : ""));
  FUZZ_CHECK(p.DestPort == (tcp && size >= 38 ? std::to_string(frame[36] * 256 + frame[37]) : ""));
  // Seq and Ack must fall within 0..1020 whatever the frame holds.
  FUZZ_CHECK(p.Seq >= 0 && p.Seq <= 1020 && p.Ack >= 0 && p.Ack <= 1020);
  // Content is everything after the first 35 bytes. A 40-byte input gives 5 bytes, and anything up
  // to 35 gives none.
  FUZZ_CHECK(p.Content.size() == (size > 35 ? size - 35 : 0));
  if (!p.Content.empty())
    FUZZ_CHECK(reinterpret_cast<const uint8_t*>(p.Content.data()) == frame + 35);
  const std::string printable = p.PrintableContent();
  // PrintableContent may drop bytes but never add them, and it keeps no control characters below
  // 32.
  FUZZ_CHECK(printable.size() <= p.Content.size());
  FUZZ_CHECK(std::none_of(printable.begin(), printable.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 32; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The rule sets and both compiled matchers are built once per process and reused for every
  // input.
  static const tarn::TIdsRulesets sets = MakeRulesets();
  static tarn::TFastMatcher fast(tarn::TCompiledRules::Compile(sets));
  static tarn::TFastMatcher portable(
      tarn::TCompiledRules::Compile(sets, tarn::TPrefilterKind::Portable));
  // The input size is passed as both captured and wire length.
  const tarn::TDecodedPacket packet = tarn::DecodeFrame(data, size, static_cast<uint32_t>(size));
  CheckDecoded(packet, data, size);

  std::vector<tarn::TRuleHit> hits;
  // Each internal-network string, including the empty one and one with a trailing dot, is matched
  // separately.
  for (const char* internal : {"192.168.1", "", "10.", "1", "10.0.0.1."}) {
    hits.clear();
    tarn::MatchRules(sets, packet, internal, hits);
    // next walks the reference hits in the order that RuleMatches finds matches, so MatchRules
    // must list hits by set and then by rule.
    size_t next = 0;
    for (int s = 0; s < sets.Count(); ++s)
      for (int r = 0; r < sets[s].Rules.Count(); ++r)
        if (tarn::RuleMatches(sets[s].Rules[r], packet, internal)) {
          FUZZ_CHECK(next < hits.size() && hits[next] == (tarn::TRuleHit{s, r}));
          ++next;
        }
    // Every reference hit must have been accounted for, with no extras.
    FUZZ_CHECK(next == hits.size());

    for (tarn::TFastMatcher* m : {&fast, &portable}) {
      std::vector<tarn::TRuleHit> compiled;
      m->Match(packet, internal, compiled);
      // Both prefilter engines must give exactly the reference hits, in the same order.
      FUZZ_CHECK(compiled == hits);
    }
  }
  return 0;
}
