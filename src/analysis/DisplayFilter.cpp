// Display filter test of the traffic monitor.
#include "analysis/DisplayFilter.h"

namespace tarn {

bool DisplayFilterShows(const TDisplayFilter& f, const TFilterFields& p) {
  if (f.Mode < fmAddress) return true;
  // The text box is hidden while the protocol box is shown: what it still holds must not decide.
  if (f.Mode == fmProtocol) return f.ProtocolIndex < 0 || f.ProtocolIndex == p.Protocol;
  if (f.Text.empty()) return true;
  const std::string_view t = f.Text;
  switch (f.Mode) {
    case fmAddress:
      return t == p.DestAddress || t == p.SourceAddress;
    case fmSourceAddress:
      return t == p.SourceAddress;
    case fmDestAddress:
      return t == p.DestAddress;
    case fmPort:
      return t == p.DestPort || t == p.SourcePort;
    case fmSourcePort:
      return t == p.SourcePort;
    case fmDestPort:
      return t == p.DestPort;
    default:
      return false;
  }
}

}  // namespace tarn
