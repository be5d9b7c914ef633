/*
 * Decodes the frame in the snapshot's detection mode and hands it to the compiled matcher or to
 * MatchRules; with no snapshot it is still decoded, in classic mode, but nothing is matched.
 */
#include "analysis/FrameMatcher.h"

namespace tarn {

void TFrameMatcher::Match(const TRulesetSnapshot* snapshot, std::string_view internalNetwork,
                          const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                          TDecodedPacket& packet, std::vector<TRuleHit>& hits) {
  const TDetectionMode mode = snapshot ? snapshot->Mode : TDetectionMode::Classic;
  const bool compiled = snapshot && snapshot->Compiled;
  // The full decode with texts runs when the constructor asked for them or when MatchRules needs
  // them; the compiled path reads raw fields only.
  packet = texts_ || !compiled ? DecodeFrame(mode, frame, capturedLength, wireLength)
                               : DecodeFrameRaw(mode, frame, capturedLength, wireLength);
  if (compiled) {
    // A reload brings new compiled rules; the matcher (and its scratch memory) follows them.
    if (!fast_ || !fast_->Runs(snapshot->Compiled.get()))
      fast_ = std::make_unique<TFastMatcher>(snapshot->Compiled);
    fast_->Match(packet, internalNetwork, hits);
  } else if (snapshot) {
    MatchRules(snapshot->Sets, packet, internalNetwork, hits, mode);
  }
}

}  // namespace tarn
