// The live and capture file backends.
#include "capture/CaptureBackend.h"

#include "capture/CaptureHandle.h"
#include "capture/ClassicPcapFile.h"
#include "capture/FilteredSource.h"
#include "capture/GzipCapture.h"
#include "capture/HelperStreamSource.h"
#include "capture/PcapSource.h"

namespace tarn {

// Opens with CaptureOpen in promiscuous mode, using the options copied when the backend was made;
// the source is moved out of the handle and the handle is then discarded. Failure text in message
// and reason comes straight from CaptureOpen.
TCaptureBackend LiveCaptureBackend(TLiveCaptureOptions options) {
  TCaptureBackend backend;
  backend.ListAdapters = [](std::string& reason) { return ListCaptureAdapters(&reason); };
  backend.Open = [options](const std::string& device, std::string& message,
                           std::string& reason) -> std::unique_ptr<TPacketSource> {
    auto handle = CaptureOpen(device, true, message, &reason, options);
    if (!handle) return nullptr;
    return std::move(handle->Source);
  };
  return backend;
}

TCaptureBackend HelperCaptureBackend(const std::string& programDir,
                                     std::function<TLiveCaptureOptions()> options) {
  TCaptureBackend backend;
  backend.ListAdapters = [](std::string& reason) { return ListCaptureAdapters(&reason); };
  // A separator is added only when programDir is neither empty nor already ends in '/':
  // "/opt/tarn" gives "/opt/tarn/tarn-capture", "" gives "tarn-capture".
  const std::string helper = programDir.empty() || programDir.back() == '/'
                                 ? programDir + kCaptureHelperName
                                 : programDir + "/" + kCaptureHelperName;
  backend.Open = [helper, options](const std::string& device, std::string& message,
                                   std::string& reason) -> std::unique_ptr<TPacketSource> {
    // The options function is called on every open, so each start sees the current settings;
    // without one the defaults are used.
    return THelperStreamSource::Start(helper, device, options ? options() : TLiveCaptureOptions{},
                                      message, reason);
  };
  return backend;
}

TCaptureBackend CaptureFileBackend(const std::string& path, std::string filter) {
  TCaptureBackend backend;
  // reason is never set here: the single adapter is the path itself.
  backend.ListAdapters = [path](std::string&) {
    return std::vector<TAdapter>{{path, path + " (capture file)"}};
  };
  backend.Open = [filter](const std::string& device, std::string& message,
                          std::string& reason) -> std::unique_ptr<TPacketSource> {
    std::unique_ptr<TPacketSource> source;
    // Tried in order: gzip, told by its first bytes; then the fast classic reader, which returns
    // null without a reason for anything it does not read; then libpcap, which sets reason.
    if (IsGzipFile(device))
      source = TGzipCaptureSource::Open(device, reason);
    else if (!(source = TClassicPcapFile::Open(device)))
      source = TFilePcapSource::Open(device, reason);
    if (!source) {
      // Every open failure gets this one fixed text; the cause is in reason.
      message = "Cannot Open Adapter \"" + device + "\"";
      return nullptr;
    }
    if (filter.empty()) return source;
    // On a compile failure the unfiltered source moved into Wrap is destroyed there and null is
    // returned.
    auto filtered = TFilteredSource::Wrap(std::move(source), filter, reason);
    if (!filtered) message = kBadCaptureFilterText;
    return filtered;
  };
  return backend;
}

}  // namespace tarn
