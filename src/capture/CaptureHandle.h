// The thin capture layer: open an adapter, read what arrived, close it; and the device name
// list. Failures come back as the fixed message texts, with libpcap's reason kept beside them.
#pragma once

#include <memory>
#include <string>

#include "capture/CaptureOptions.h"
#include "capture/PacketSource.h"

namespace tarn {

inline constexpr const char* kReadErrorText = "Read Error: PacketRecievePacket failed";

struct TCaptureHandle {
  std::unique_ptr<TPacketSource> Source;
  std::string ErrorText;  // the read error message after a failed CaptureRead
  std::string Reason;     // libpcap's reason for it
};

// Opens a live adapter. On failure returns null with message set and reason (when given) holding
// libpcap's explanation.
std::unique_ptr<TCaptureHandle> CaptureOpen(const std::string& device, bool promiscuous,
                                            std::string& message, std::string* reason = nullptr,
                                            const TLiveCaptureOptions& options = {});

// Waits up to the read timeout and dispatches every frame that arrived. Returns their number,
// or -1 with ErrorText and Reason set.
int CaptureRead(TCaptureHandle& handle, TFrameDispatch dispatch, void* receiver);

// After the last read of a stopped capture: dispatches the frames the adapter took in before
// the stop, without waiting for new traffic. Returns their number, or -1 as CaptureRead does.
int CaptureDrain(TCaptureHandle& handle, TFrameDispatch dispatch, void* receiver);

// Closes and frees; accepts null.
void CaptureClose(std::unique_ptr<TCaptureHandle>& handle);

// The offered device names joined by delimiter; a name holding the delimiter, a blank or a
// double quote is written in double quotes.
std::string GetAdapterNameList(char delimiter);

}  // namespace tarn
