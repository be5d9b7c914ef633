// A capture filter over any source: frames that the libpcap expression refuses are passed over
// before they reach the dispatch function. Live adapters filter in the kernel instead (see
// TLiveCaptureOptions); this serves capture files, which the kernel never sees.
#pragma once

#include <memory>
#include <string>

#include "capture/PacketSource.h"

namespace tarn {

class TFrameFilter;

class TFilteredSource final : public TPacketSource {
 public:
  // Null with libpcap's reason when the expression cannot be compiled. The expression is
  // compiled for Ethernet, the shape in which every source hands its frames on.
  static std::unique_ptr<TFilteredSource> Wrap(std::unique_ptr<TPacketSource> inner,
                                               const std::string& expression, std::string& reason);
  ~TFilteredSource() override;

  int Read(TFrameDispatch dispatch, void* receiver) override;
  bool AtEnd() const override { return inner_->AtEnd(); }
  void Wake() override { inner_->Wake(); }
  int Drain(TFrameDispatch dispatch, void* receiver) override;
  TCaptureStats Stats() override { return inner_->Stats(); }
  const std::string& LastError() const override { return inner_->LastError(); }
  int LinkType() const override { return inner_->LinkType(); }

 private:
  TFilteredSource(std::unique_ptr<TPacketSource> inner, std::unique_ptr<TFrameFilter> filter);
  // Returns the frames that passed, or the inner source's -1.
  template <typename TCall>
  int Filtered(TCall call, TFrameDispatch dispatch, void* receiver);

  std::unique_ptr<TPacketSource> inner_;
  std::unique_ptr<TFrameFilter> filter_;
};

// Checks an expression the way TFilteredSource compiles it; false with libpcap's reason.
bool CaptureFilterCompiles(const std::string& expression, std::string& reason);

}  // namespace tarn
