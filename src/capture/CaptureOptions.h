// How a live adapter is opened beyond its name: the kernel buffer and the capture filter.
#pragma once

#include <cstddef>
#include <string>

namespace tarn {

// The kernel buffer of a live adapter. A full gigabit link fills a megabyte in 8 ms, less than
// one busy scheduler slice: the default holds a quarter of a second of it.
inline constexpr int kDefaultCaptureBufferBytes = 32 << 20;
inline constexpr int kMinCaptureBufferBytes = 1 << 16;
inline constexpr int kMaxCaptureBufferBytes = 1 << 30;
// A capture filter longer than this is refused before libpcap sees it.
inline constexpr size_t kMaxCaptureFilterLength = 4096;

struct TLiveCaptureOptions {
  int BufferBytes = kDefaultCaptureBufferBytes;
  // A libpcap filter expression (pcap-filter(7)); empty: every frame.
  std::string Filter;
};

// The fixed text of a capture filter that libpcap refused; libpcap's reason goes beside it.
inline constexpr const char* kBadCaptureFilterText = "Cannot set capture filter";

}  // namespace tarn
