// The workstation's live source: frames read from the capture helper's pcap stream (see
// CaptureHelperProtocol.h). The helper holds the capture rights, this process never does; the
// rest is as for an adapter read in this process: the same framer, the 100 ms read timeout, a
// stop that wakes a waiting read at once, and libpcap's counters at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureHelperProtocol.h"
#include "capture/CaptureOptions.h"
#include "capture/LinkFramer.h"
#include "capture/PacketSource.h"

namespace tarn {

// How long Start waits for the helper to open the adapter, and how long a stop waits for the end
// of the helper's stream before the helper is killed.
inline constexpr int kHelperOpenWaitMs = 10000;
inline constexpr int kHelperStopWaitMs = 1000;

class THelperStreamSource final : public TPacketSource {
 public:
  // Runs the helper (a path) for device with the options' kernel buffer and capture filter, and
  // waits until it has opened the adapter. On failure returns null with message set to the fixed
  // text of the failing step and reason to libpcap's reason as the helper reported it, or to why
  // the helper could not be run.
  static std::unique_ptr<THelperStreamSource> Start(const std::string& helper,
                                                    const std::string& device,
                                                    const TLiveCaptureOptions& options,
                                                    std::string& message, std::string& reason);
  static std::unique_ptr<THelperStreamSource> Start(const std::string& helper,
                                                    const std::string& device, std::string& message,
                                                    std::string& reason) {
    return Start(helper, device, TLiveCaptureOptions{}, message, reason);
  }
  ~THelperStreamSource() override;

  int Read(TFrameDispatch dispatch, void* receiver) override;
  // True once the stream has ended: after a stop, or when the helper ended by itself (its
  // reason in LastError()).
  bool AtEnd() const override { return ended_; }
  void Wake() override;
  // Ends the helper (its standard input closed) and hands over every frame it writes until its
  // end, which it reaches within kHelperStopWaitMs or is killed. Returns their number, -1 when
  // the helper failed.
  int Drain(TFrameDispatch dispatch, void* receiver) override;
  // The helper's final counters once the stream has ended; none before.
  TCaptureStats Stats() override;
  const std::string& LastError() const override { return lastError_; }
  int LinkType() const override { return linkType_; }
  pid_t ProcessId() const { return pid_; }

 private:
  THelperStreamSource(pid_t pid, int input, int output, int errors, int wake);
  // Waits for the stream's file header; false with message and reason when none came.
  bool ReadFileHeader(const std::string& device, std::string& message, std::string& reason);
  // One read(2) of the stream into the buffer: > 0 bytes, 0 at its end, -1 nothing there now,
  // -2 on an error (lastError_ set).
  ssize_t Fill();
  // Hands over the complete records in the buffer (dispatch null: drops them); false when the
  // stream is damaged.
  bool DispatchRecords(TFrameDispatch dispatch, void* receiver, int& count);
  // Ends the stream after a failure (failure: the reason, else the helper's own); -1.
  int Failed(const std::string& failure);
  // Closes the helper's standard input, reads its stream to the end and collects its report.
  int Finish(TFrameDispatch dispatch, void* receiver);
  // Waits (bounded) for the helper's exit; kills it when it does not end in time.
  void Reap(int waitMs);

  pid_t pid_;
  int input_;   // the helper's standard input; closing it stops the helper
  int output_;  // its pcap stream
  int errors_;  // its report
  int wake_;    // eventfd that Wake signals
  bool ended_ = false;
  int exitStatus_ = -1;  // as waitpid tells it
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;  // the first byte not yet handed over
  size_t end_ = 0;    // the end of the bytes read
  uint32_t snapLength_ = 0;
  int linkType_ = -1;
  std::optional<TLinkFramer> framer_;
  TCaptureHelperReport report_;
  std::string lastError_;
};

}  // namespace tarn
