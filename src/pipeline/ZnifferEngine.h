// Capture control's view of the capture object: Activate's message completed with libpcap's
// reason, the kernel's drop counter of the run that just ended, and why a run ended by itself.
#pragma once

#include "capture/Redidiv.h"
#include "pipeline/CaptureControl.h"

namespace tarn {

class TZnifferEngine : public ICaptureEngine {
 public:
  explicit TZnifferEngine(Tzniffer& capture) : capture_(capture) {}

  bool Active() const override { return capture_.Active(); }
  void SetAdapterIndex(int index) override { capture_.SetAdapterIndex(index); }
  bool Activate(std::string& message) override;
  bool Deactivate(std::string& message) override { return capture_.Deactivate(message); }
  bool Suspend(bool suspended) override { return capture_.Suspend(suspended); }
  uint64_t DroppedInLastRun() const override;
  std::string Failure() const override { return capture_.Failure(); }

 private:
  Tzniffer& capture_;
};

}  // namespace tarn
