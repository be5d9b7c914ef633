// The live and capture file backends.
#include "capture/CaptureBackend.h"

#include "capture/CaptureHandle.h"
#include "capture/ClassicPcapFile.h"
#include "capture/HelperStreamSource.h"
#include "capture/PcapSource.h"

namespace tarn {

TCaptureBackend LiveCaptureBackend() {
  TCaptureBackend backend;
  backend.ListAdapters = [](std::string& reason) { return ListCaptureAdapters(&reason); };
  backend.Open = [](const std::string& device, std::string& message,
                    std::string& reason) -> std::unique_ptr<TPacketSource> {
    auto handle = CaptureOpen(device, true, message, &reason);
    if (!handle) return nullptr;
    return std::move(handle->Source);
  };
  return backend;
}

TCaptureBackend HelperCaptureBackend(const std::string& programDir) {
  TCaptureBackend backend;
  backend.ListAdapters = [](std::string& reason) { return ListCaptureAdapters(&reason); };
  const std::string helper = programDir.empty() || programDir.back() == '/'
                                 ? programDir + kCaptureHelperName
                                 : programDir + "/" + kCaptureHelperName;
  backend.Open = [helper](const std::string& device, std::string& message,
                          std::string& reason) -> std::unique_ptr<TPacketSource> {
    return THelperStreamSource::Start(helper, device, message, reason);
  };
  return backend;
}

TCaptureBackend CaptureFileBackend(const std::string& path) {
  TCaptureBackend backend;
  backend.ListAdapters = [path](std::string&) {
    return std::vector<TAdapter>{{path, path + " (capture file)"}};
  };
  backend.Open = [](const std::string& device, std::string& message,
                    std::string& reason) -> std::unique_ptr<TPacketSource> {
    if (auto plain = TClassicPcapFile::Open(device)) return plain;
    auto source = TFilePcapSource::Open(device, reason);
    if (!source) message = "Cannot Open Adapter \"" + device + "\"";
    return source;
  };
  return backend;
}

}  // namespace tarn
