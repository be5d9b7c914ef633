// A rule's port test as an interval of port numbers: what the compiled matcher runs and what the
// check for rules that can never match reasons about, from one conversion so that they agree.
#pragma once

#include <cstdint>
#include <limits>

namespace tarn {

// The ports a frame carries: the two bytes at the port offsets.
inline constexpr int32_t kMaxPort = 65535;

// Passes when a port is present and lies in [Low, High], or outside it when Negate. Any passes
// always, also without a port.
struct TPortRange {
  bool Any = true;
  bool Negate = false;
  // Ports are 0-65535, so the ends of the int32 range stand for "no bound".
  int32_t Low = 0;
  int32_t High = -1;
  bool Passes(int32_t port) const {
    if (Any) return true;
    if (port < 0) return false;
    return (port >= Low && port <= High) != Negate;
  }
};

// The test of port mode 0-4 or 10-14 (a negation) with its from and end values.
inline TPortRange PortRangeOf(uint8_t mode, int32_t from, int32_t end) {
  TPortRange out;
  if (mode == 0) return out;
  out.Any = false;
  out.Negate = mode >= 10;
  switch (mode % 10) {
    case 0:  // only "not nothing": every present port
      out.Low = 1;
      out.High = 0;
      break;
    case 1:
      out.Low = out.High = from;
      break;
    case 2:
      out.Low = from;
      out.High = end;
      break;
    case 3:
      out.Low = std::numeric_limits<int32_t>::min();
      out.High = from;
      break;
    case 4:
      out.Low = from;
      out.High = std::numeric_limits<int32_t>::max();
      break;
  }
  return out;
}

// Whether some port 0-65535 passes the test of port mode 0-4 or 10-14; a test none passes makes
// its rule dead, and the rule dialog refuses it.
inline bool SomePortPasses(uint8_t mode, int32_t from, int32_t end) {
  if (mode == 0) return true;
  const TPortRange t = PortRangeOf(mode, from, end);
  const bool meetsPorts = t.Low <= t.High && t.High >= 0 && t.Low <= kMaxPort;
  if (!t.Negate) return meetsPorts;
  const bool coversPorts = t.Low <= 0 && t.High >= kMaxPort;
  return !coversPorts;
}

}  // namespace tarn
