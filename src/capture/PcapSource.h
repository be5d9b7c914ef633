// The two libpcap packet sources: a live adapter (non-blocking handle, waited on with poll so
// that a stop request wakes it at once) and a capture file (pcap or pcapng).
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/CaptureOptions.h"
#include "capture/LinkFramer.h"
#include "capture/PacketSource.h"

namespace tarn {

// The read timeout of a live source.
inline constexpr int kReadTimeoutMs = 100;
// How long a stopped live source waits for the kernel to hand over the ring block it is still
// filling: the kernel does so one read timeout after opening the block, a little later under
// load.
inline constexpr int kHandOverWaitMs = 2 * kReadTimeoutMs;
// The read buffer of a capture file.
inline constexpr size_t kFileBufferSize = 1 << 20;

// Compiles expression for pcap's link type and sets it as the handle's filter; false with
// libpcap's reason when it cannot be compiled or set.
bool SetCaptureFilter(pcap_t* pcap, const std::string& expression, std::string& reason);

// What libpcap holds in common for both sources: the handle, the framer, the dispatch loop.
class TPcapSource : public TPacketSource {
 public:
  ~TPcapSource() override;
  const std::string& LastError() const override { return lastError_; }
  int LinkType() const override { return linkType_; }
  // The handle itself, for the capture helper, which writes libpcap's records as they are.
  pcap_t* Pcap() const { return pcap_; }

 protected:
  explicit TPcapSource(pcap_t* pcap);
  // pcap_dispatch with up to count frames (-1: what one buffer holds); -1 on error.
  int DispatchFrames(int count, TFrameDispatch dispatch, void* receiver);
  // pcap_dispatch with handler as it is; -1 on error (LastError()), else the records handled.
  int DispatchRaw(int count, pcap_handler handler, u_char* user);

  pcap_t* pcap_;
  // The stdio buffer of a capture file; a member of this class so that it outlives pcap_close.
  std::unique_ptr<char[]> fileBuffer_;
  int linkType_;
  TLinkFramer framer_;
  std::string lastError_;
};

class TLivePcapSource final : public TPcapSource {
 public:
  // Opens device in the given mode with the 100 ms timeout, the options' kernel buffer and
  // capture filter (applied in the kernel). On failure returns null, message set to the fixed
  // text of the failing step and reason to libpcap's explanation.
  static std::unique_ptr<TLivePcapSource> Open(const std::string& device, bool promiscuous,
                                               const TLiveCaptureOptions& options,
                                               std::string& message, std::string& reason);
  static std::unique_ptr<TLivePcapSource> Open(const std::string& device, bool promiscuous,
                                               std::string& message, std::string& reason) {
    return Open(device, promiscuous, TLiveCaptureOptions{}, message, reason);
  }
  ~TLivePcapSource() override;

  int Read(TFrameDispatch dispatch, void* receiver) override;
  // A read error of libpcap's own (the device went away, the socket failed) ends the source.
  bool AtEnd() const override { return failed_; }
  void Wake() override;
  int Drain(TFrameDispatch dispatch, void* receiver) override;
  TCaptureStats Stats() override;

  // Read and Drain for the capture helper, which writes libpcap's records as they are: handler
  // gets up to count records (-1: what the kernel has handed over) with libpcap's own header,
  // without waiting, counted as frames handed over. -1 on a read error (LastError()).
  int DispatchRecords(int count, pcap_handler handler, u_char* user);
  int DrainRecords(pcap_handler handler, u_char* user);

 private:
  TLivePcapSource(pcap_t* pcap, int selectable, int wake);
  // DispatchFrames, counting what was handed over and noting a failure for good.
  int Dispatch(int count, TFrameDispatch dispatch, void* receiver);
  // A dispatch's result n counted as handed over (n >= 0) or noted as a failure for good.
  int Counted(int n);
  // Drain's bound and wait around dispatch(count), which hands over up to count frames.
  template <typename TDispatch>
  int DrainWith(TDispatch dispatch);

  int selectable_;
  int wake_;  // eventfd that Wake signals
  bool failed_ = false;
  // Frames handed over since the open; wraps as the kernel's counters do.
  uint32_t handedOver_ = 0;
};

class TFilePcapSource final : public TPcapSource {
 public:
  // Null with reason set when the file cannot be opened or is not a capture file.
  static std::unique_ptr<TFilePcapSource> Open(const std::string& path, std::string& reason);
  // Reads the capture file open on fd (through a duplicate: fd stays the caller's, and nothing
  // else may read it meanwhile, as the two share one file position) from the record at offset
  // recordAt on. libpcap reads the file header first, so the frames and errors from there are
  // exactly those of a reading from the start. Null with reason set as Open does.
  static std::unique_ptr<TFilePcapSource> Resume(int fd, int64_t recordAt, std::string& reason);
  // Reads the capture that arrives on fd (a pipe or socket, say), which it takes over and
  // closes. Null with reason set as Open does.
  static std::unique_ptr<TFilePcapSource> OverDescriptor(int fd, std::string& reason);

  int Read(TFrameDispatch dispatch, void* receiver) override;
  bool AtEnd() const override { return atEnd_; }
  TReadProgress Progress() const override { return {position_, size_}; }

 private:
  using TPcapSource::TPcapSource;
  // libpcap over file with the large buffer; null with libpcap's reason (file then still the
  // caller's) when it is not a capture file.
  static std::unique_ptr<TFilePcapSource> OverStream(std::FILE* file, std::string& reason);
  // Where the stream stands after the last read, and the file's size (0 when not a file).
  void NotePosition();
  bool atEnd_ = false;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
};

}  // namespace tarn
