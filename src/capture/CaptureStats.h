// What the kernel and the interface report they could not hand over: an IDS must not lose frames
// silently, so these counters are kept and reported when capture stops.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// The kernel's counters of the capture socket (pcap_stats): Received counts the frames that
// passed its filter, those put into its buffer and those it dropped alike, each once, as libpcap
// would hand them over; on lo and any the outgoing copy of a loopback frame, which libpcap passes
// over, is left out before the kernel counts it (LoopbackCopies.h).
struct TCaptureStats {
  bool Available = false;  // false for sources without counters (files)
  uint64_t Received = 0;
  uint64_t Dropped = 0;           // dropped by the kernel: buffer full
  uint64_t InterfaceDropped = 0;  // dropped by the interface or its driver
};

// "kernel: R received, D dropped; interface: I dropped"; empty when not Available.
std::string CaptureStatsText(const TCaptureStats& stats);

}  // namespace tarn
