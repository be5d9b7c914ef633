// Text of the capture counters for logs and summaries.
#include "capture/CaptureStats.h"

namespace tarn {

std::string CaptureStatsText(const TCaptureStats& stats) {
  if (!stats.Available) return {};
  return "kernel: " + std::to_string(stats.Received) + " received, " +
         std::to_string(stats.Dropped) +
         " dropped; interface: " + std::to_string(stats.InterfaceDropped) + " dropped";
}

}  // namespace tarn
