// What the pipeline benchmarks share: a TCP frame with an HTTP-like payload, a rule set whose one
// rule matches every TCP frame, and protocol names without a names file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"

namespace tarn::bench {

// An Ethernet/IPv4/TCP frame from 192.168.1.lastOctet:50000 to 93.184.216.34:80.
inline std::vector<uint8_t> TcpFrame(size_t payloadSize, uint8_t lastOctet) {
  std::vector<uint8_t> f(54, 0);
  f[12] = 0x08;
  f[14] = 0x45;
  f[22] = 64;
  f[23] = 6;
  const uint8_t addrs[8] = {192, 168, 1, lastOctet, 93, 184, 216, 34};
  std::copy(addrs, addrs + 8, f.begin() + 26);
  f[34] = 0xC3, f[35] = 0x50;
  f[36] = 0x00, f[37] = 0x50;
  std::string payload = "GET /index.html HTTP/1.1\r\nHost: example.org\r\n";
  while (payload.size() < payloadSize) payload += "Accept: text/html\r\n";
  payload.resize(payloadSize);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline std::shared_ptr<const TRulesetSnapshot> EveryTcpFrame() {
  TIdsRulesets sets;
  TIdsRule& r = sets.Add().Rules.Add();
  r.Protocol = 6;
  r.Msg = "any TCP frame";
  return MakeSnapshot(std::move(sets));
}

inline const TProtocolNames& NoNames() {
  static const TProtocolNames names("/nonexistent/prtdef32.dll");
  return names;
}

}  // namespace tarn::bench
