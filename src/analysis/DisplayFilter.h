// The traffic monitor's display filter: the eight modes of the filter box and the test that
// decides whether a frame gets a monitor row. It never affects rule matching.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarn {

// Positions of the filter box entries; -1 means nothing is chosen.
enum TFilterMode : int {
  fmNone = -1,
  fmNoFilter = 0,
  fmAddress = 1,
  fmSourceAddress = 2,
  fmDestAddress = 3,
  fmPort = 4,
  fmSourcePort = 5,
  fmDestPort = 6,
  fmProtocol = 7,
};

inline constexpr std::array<const char*, 8> kFilterModeNames = {
    "No filter",
    "Equal to ip address",
    "Equal to source ip address",
    "Equal to destination ip address",
    "Equal to port",
    "Equal to source port",
    "Equal to destination port",
    "Equal to protocol",
};

// The values the UI publishes for the capture worker.
struct TDisplayFilter {
  int Mode = fmNone;
  std::string Text;        // exactly as typed, never trimmed; used by the address and port modes
  int ProtocolIndex = -1;  // chosen entry of the protocol box; entry n stands for protocol n
  bool operator==(const TDisplayFilter&) const = default;
};

// The packet fields the filter compares, as texts exactly as the monitor shows them.
struct TFilterFields {
  std::string_view SourceAddress;
  std::string_view DestAddress;
  std::string_view SourcePort;
  std::string_view DestPort;
  int Protocol = 0;
};

// An empty text, or in the protocol mode no chosen protocol, shows every frame.
bool DisplayFilterShows(const TDisplayFilter& filter, const TFilterFields& fields);

// A shown frame counts in FilteredCount whenever a mode above "No filter" is chosen, also when
// it was shown only because the filter text is empty.
inline bool CountsAsFiltered(const TDisplayFilter& filter) {
  return filter.Mode > fmNoFilter;
}

// Whether the test reads the address or port texts (the other modes read the protocol or
// nothing).
inline bool FilterComparesTexts(const TDisplayFilter& filter) {
  return filter.Mode >= fmAddress && filter.Mode <= fmDestPort && !filter.Text.empty();
}

// The protocol value box is the one shown for the protocol mode (and any mode past it).
inline bool ShowsProtocolBox(int mode) {
  return mode >= fmProtocol;
}

}  // namespace tarn
