// The capture layer over the libpcap sources.
#include "capture/CaptureHandle.h"

#include <new>

#include "capture/Adapters.h"
#include "capture/PcapSource.h"

namespace tarn {

// Allocation uses nothrow so that running out of memory comes back as a message rather than an
// exception.
std::unique_ptr<TCaptureHandle> CaptureOpen(const std::string& device, bool promiscuous,
                                            std::string& message, std::string* reason,
                                            const TLiveCaptureOptions& options) {
  std::unique_ptr<TCaptureHandle> handle(new (std::nothrow) TCaptureHandle);
  if (!handle) {
    message = "Cannot allocate pcap object";
    return nullptr;
  }
  std::string why;
  handle->Source = TLivePcapSource::Open(device, promiscuous, options, message, why);
  // When reason is given it is always overwritten, on success as well as on failure.
  if (reason) *reason = why;
  if (!handle->Source) return nullptr;
  return handle;
}

namespace {

// Records the failure only for a negative count; a successful read leaves ErrorText and Reason as
// they were.
int NoteReadError(TCaptureHandle& handle, int n) {
  if (n < 0) {
    handle.ErrorText = kReadErrorText;
    handle.Reason = handle.Source->LastError();
  }
  return n;
}

}  // namespace

int CaptureRead(TCaptureHandle& handle, TFrameDispatch dispatch, void* receiver) {
  return NoteReadError(handle, handle.Source->Read(dispatch, receiver));
}

// Same error handling as CaptureRead, over the source's Drain.
int CaptureDrain(TCaptureHandle& handle, TFrameDispatch dispatch, void* receiver) {
  return NoteReadError(handle, handle.Source->Drain(dispatch, receiver));
}

void CaptureClose(std::unique_ptr<TCaptureHandle>& handle) {
  handle.reset();
}

// For example, with ',' and adapters eth0 and "my if" the result is eth0,"my if". Adapters come in
// list order.
std::string GetAdapterNameList(char delimiter) {
  std::string list;
  for (const TAdapter& adapter : ListCaptureAdapters()) {
    if (!list.empty()) list += delimiter;
    const bool quote =
        adapter.Name.find_first_of(std::string{delimiter, ' ', '"'}) != std::string::npos;
    list += quote ? "\"" + adapter.Name + "\"" : adapter.Name;
  }
  return list;
}

}  // namespace tarn
