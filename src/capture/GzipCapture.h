// Capture files compressed with gzip, told by their first two bytes rather than their name. A
// thread of their own inflates the file with zlib into a socket pair, from which libpcap reads
// the capture inside (classic pcap of either byte order and time resolution, or pcapng) as it
// reads any stream; inflating thus runs beside the reading and matching of the frames. A damaged
// or cut-off compressed stream ends the frames where it broke: the frames before it are handed
// on, then one read error names zlib's reason and the compressed byte where it stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "capture/PacketSource.h"

namespace tarn {

class TFilePcapSource;

// Whether the file at path starts with the gzip magic bytes (false when it cannot be read).
bool IsGzipFile(const std::string& path);

class TGzipCaptureSource final : public TPacketSource {
 public:
  // Null with reason set when the file cannot be opened, is no gzip file, or what it holds is no
  // capture file libpcap reads.
  static std::unique_ptr<TGzipCaptureSource> Open(const std::string& path, std::string& reason);
  ~TGzipCaptureSource() override;

  int Read(TFrameDispatch dispatch, void* receiver) override;
  bool AtEnd() const override { return atEnd_; }
  const std::string& LastError() const override { return lastError_; }
  int LinkType() const override;
  TReadProgress Progress() const override;

 private:
  TGzipCaptureSource(int file, uint64_t size, int writeEnd);
  // The inflating thread's body: file to writeEnd, until the stream ends, breaks or the reading
  // side goes away.
  void Inflate(int writeEnd);
  // Waits for the inflating thread; its verdict is then in inflateError_.
  void Join();

  int file_;
  uint64_t size_;
  std::unique_ptr<TFilePcapSource> pcap_;
  std::thread thread_;
  std::atomic<uint64_t> consumed_{0};  // compressed bytes inflated so far
  std::string inflateError_;           // written by the thread, read after Join
  bool atEnd_ = false;
  std::string lastError_;
};

}  // namespace tarn
