// Decoding and matching one frame against a rule snapshot, as every capture path does it: the
// compiled matcher when the snapshot has compiled sets (one matcher per thread, which follows a
// reload), else the reference matcher.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"

namespace tarn {

class TFrameMatcher {
 public:
  // texts: decode the address, port and protocol texts too (the reference matcher always gets
  // them; the compiled one reads raw fields only).
  explicit TFrameMatcher(bool texts) : texts_(texts) {}

  // Decodes frame into packet (whose views point into frame) and appends its hits to hits. A
  // null snapshot matches nothing.
  void Match(const TRulesetSnapshot* snapshot, std::string_view internalNetwork,
             const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
             TDecodedPacket& packet, std::vector<TRuleHit>& hits);

 private:
  const bool texts_;
  std::unique_ptr<TFastMatcher> fast_;
};

}  // namespace tarn
