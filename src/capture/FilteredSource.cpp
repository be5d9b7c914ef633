/*
 * Compiles a libpcap expression once, for Ethernet, and runs it in this process on each frame a
 * wrapped source dispatches. TFilteredSource sends its Read and Drain through FilterFrame, which
 * gets a per-call context as its receiver, forwards only the frames that pass to the caller's
 * dispatch, and counts them. The compiled program is owned by the source and lives as long as it.
 * All other calls go straight to the inner source.
 */
#include "capture/FilteredSource.h"

#include <pcap/pcap.h>

#include "capture/CaptureOptions.h"

namespace tarn {

// A compiled expression, run in this process.
class TFrameFilter {
 public:
  // program_ starts zeroed, so this also runs for a filter dropped after a failed compile.
  ~TFrameFilter() { pcap_freecode(&program_); }
  static std::unique_ptr<TFrameFilter> Compile(const std::string& expression, std::string& reason) {
    // Checked before libpcap sees the expression, with the same limit as live capture.
    if (expression.size() > kMaxCaptureFilterLength) {
      reason =
          "the filter is longer than " + std::to_string(kMaxCaptureFilterLength) + " characters";
      return nullptr;
    }
    // The dead handle only supplies the link type and snapshot length for compiling; it is closed
    // right after.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 262144);
    if (!dead) {
      reason = "out of memory";
      return nullptr;
    }
    std::unique_ptr<TFrameFilter> filter(new TFrameFilter);
    const bool compiled =
        pcap_compile(dead, &filter->program_, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    // The error text lives in the dead handle, so it is copied before pcap_close.
    if (!compiled) reason = pcap_geterr(dead);
    pcap_close(dead);
    if (!compiled) return nullptr;
    return filter;
  }
  bool Passes(const TCapturedFrame& frame) const {
    // Only the lengths are set; the time stamps stay zero in the header handed to the filter.
    pcap_pkthdr header{};
    header.caplen = frame.CapturedLength;
    header.len = frame.WireLength;
    return pcap_offline_filter(&program_, &header, frame.Data) != 0;
  }

 private:
  TFrameFilter() = default;
  bpf_program program_{};
};

namespace {

struct TFilterContext {
  const TFrameFilter* Filter;
  TFrameDispatch Dispatch;
  void* Receiver;
  int Passed = 0;
};

// Refused frames never reach the caller's dispatch and are not counted.
void FilterFrame(void* receiver, const TCapturedFrame& frame) {
  auto* context = static_cast<TFilterContext*>(receiver);
  if (!context->Filter->Passes(frame)) return;
  ++context->Passed;
  context->Dispatch(context->Receiver, frame);
}

}  // namespace

std::unique_ptr<TFilteredSource> TFilteredSource::Wrap(std::unique_ptr<TPacketSource> inner,
                                                       const std::string& expression,
                                                       std::string& reason) {
  std::unique_ptr<TFrameFilter> filter = TFrameFilter::Compile(expression, reason);
  if (!filter) return nullptr;
  return std::unique_ptr<TFilteredSource>(new TFilteredSource(std::move(inner), std::move(filter)));
}

TFilteredSource::TFilteredSource(std::unique_ptr<TPacketSource> inner,
                                 std::unique_ptr<TFrameFilter> filter)
    : inner_(std::move(inner)), filter_(std::move(filter)) {}

TFilteredSource::~TFilteredSource() = default;

template <typename TCall>
int TFilteredSource::Filtered(TCall call, TFrameDispatch dispatch, void* receiver) {
  TFilterContext context{filter_.get(), dispatch, receiver};
  const int n = call(&FilterFrame, &context);
  // Returns the passing count rather than the inner one: 256 frames read with 10 passing returns
  // 10, and a batch can pass 0 before the end; a negative inner result is returned as it is.
  return n < 0 ? n : context.Passed;
}

int TFilteredSource::Read(TFrameDispatch dispatch, void* receiver) {
  // A batch that the filter emptied is not the end of a file: AtEnd tells that.
  return Filtered([this](TFrameDispatch d, void* r) { return inner_->Read(d, r); }, dispatch,
                  receiver);
}

int TFilteredSource::Drain(TFrameDispatch dispatch, void* receiver) {
  return Filtered([this](TFrameDispatch d, void* r) { return inner_->Drain(d, r); }, dispatch,
                  receiver);
}

// The compiled filter is discarded at once; only success and reason matter.
bool CaptureFilterCompiles(const std::string& expression, std::string& reason) {
  return TFrameFilter::Compile(expression, reason) != nullptr;
}

}  // namespace tarn
