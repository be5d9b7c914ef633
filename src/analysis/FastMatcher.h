// Matching one decoded packet against compiled rule sets: the hits of MatchRules, in the same
// set-then-rule order, without testing rules that cannot apply. One matcher per thread; the
// compiled rules it runs are shared and never change.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"

namespace tarn {

class TMatchProfile;

class TFastMatcher {
 public:
  explicit TFastMatcher(std::shared_ptr<const TCompiledRules> rules);

  // Appends the hits for packet to hits, like MatchRules over the sets that were compiled. Reads
  // only the raw fields, so packet may come from DecodeFrameRaw.
  void Match(const TDecodedPacket& packet, std::string_view internalNetwork,
             std::vector<TRuleHit>& hits);

  // Match, with each rule's checks, hits and time and the prefilter's time counted into
  // profile. The same path compiled a second time, so that Match pays nothing for it.
  void MatchProfiled(const TDecodedPacket& packet, std::string_view internalNetwork,
                     std::vector<TRuleHit>& hits, TMatchProfile& profile);

  const TCompiledRules& Rules() const { return *rules_; }
  // Whether this matcher runs exactly these compiled rules.
  bool Runs(const TCompiledRules* rules) const { return rules_.get() == rules; }

 private:
  template <class TProbe>
  void Run(const TDecodedPacket& packet, std::string_view internalNetwork,
           std::vector<TRuleHit>& hits, TProbe& probe);
  // 1 external, 2 internal: whether the address text starts with the internal prefix.
  int Segment(const std::array<uint8_t, 4>& bytes, bool has);
  // The same for an IPv6 address, by its text.
  int Segment6(const std::array<uint8_t, 16>& bytes);

  std::shared_ptr<const TCompiledRules> rules_;
  // The segments of recently seen addresses for the prefix they were worked out with: frames of
  // one conversation repeat their addresses.
  struct TSegmentEntry {
    uint32_t Address = 0;
    uint8_t Segment = 0;  // 0: empty entry
  };
  std::string segmentPrefix_;
  std::array<TSegmentEntry, 64> segments_{};
  struct TSegment6Entry {
    std::array<uint8_t, 16> Address{};
    uint8_t Segment = 0;  // 0: empty entry
  };
  std::array<TSegment6Entry, 16> segments6_{};
  std::unique_ptr<TPrefilterScratch> scratch_;
  std::vector<uint32_t> found_;
  std::vector<uint32_t> matched_;
};

}  // namespace tarn
