// Where a Tzniffer gets its adapter list and opens its sources. The default is the machine's
// live adapters; a capture file backend lets the whole workstation pipeline run over a file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/Adapters.h"
#include "capture/CaptureOptions.h"
#include "capture/PacketSource.h"

namespace tarn {

struct TCaptureBackend {
  // The adapters to offer, in list order; reason set when the list could not be read.
  std::function<std::vector<TAdapter>(std::string& reason)> ListAdapters;
  // Opens a device for reading. On failure: null, message = the fixed text of the failing step,
  // reason = libpcap's explanation.
  std::function<std::unique_ptr<TPacketSource>(const std::string& device, std::string& message,
                                               std::string& reason)>
      Open;
};

// Live adapters, opened in promiscuous mode with the options' kernel buffer and capture filter.
TCaptureBackend LiveCaptureBackend(TLiveCaptureOptions options = {});
// Live adapters read through the capture helper of programDir (see CaptureHelperProtocol.h), so
// that the reading process never holds capture rights. The list needs no rights and is read
// here. options, when given, is asked at every open, so that a changed setting takes effect at
// the next start.
TCaptureBackend HelperCaptureBackend(const std::string& programDir,
                                     std::function<TLiveCaptureOptions()> options = nullptr);
// One adapter, the capture file itself (name = path, description = "path (capture file)"): classic
// pcap, pcapng, or either compressed with gzip (told by the content). With a capture filter, only
// the frames it takes are read.
TCaptureBackend CaptureFileBackend(const std::string& path, std::string filter = "");

}  // namespace tarn
