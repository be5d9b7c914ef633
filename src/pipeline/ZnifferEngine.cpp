// Capture control's adapter over Tzniffer.
#include "pipeline/ZnifferEngine.h"

namespace tarn {

bool TZnifferEngine::Activate(std::string& message) {
  if (capture_.Activate(message)) return true;
  if (!capture_.LastReason().empty()) message += ": " + capture_.LastReason();
  return false;
}

uint64_t TZnifferEngine::DroppedInLastRun() const {
  // Only the kernel's own drops: the interface counter also holds frames the driver discarded
  // for reasons that have nothing to do with this capture.
  const TCaptureStats stats = capture_.Statistics();
  return stats.Available ? stats.Dropped : 0;
}

}  // namespace tarn
