// Makes every frame Ethernet-shaped. The decoder reads fixed offsets of an Ethernet II frame; for
// captures of another link type (Linux cooked capture, raw IP, BSD loopback) the link header is
// replaced by a synthesised 14-byte Ethernet header: zero destination, the link-layer source
// address where the capture has one of 6 bytes, and the EtherType of the packet.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/PacketSource.h"

namespace tarn {

class TLinkFramer {
 public:
  explicit TLinkFramer(int linkType);

  // Whether frames of this link type are handed on as they are (Ethernet, and link types the
  // framer does not know).
  bool PassThrough() const { return kind_ == TKind::Ethernet; }
  // Makes room for frames of up to snapLength captured bytes, so that reading never allocates.
  void Reserve(uint32_t snapLength);

  // The frame as the decoder wants it. For pass-through link types data is returned as it is;
  // otherwise the result points into this framer's buffer, valid until the next call.
  TCapturedFrame Frame(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength);

 private:
  enum class TKind { Ethernet, LinuxSll, LinuxSll2, RawIp, Ipv4, Ipv6, NullHostOrder, Loop };
  TKind kind_ = TKind::Ethernet;
  std::vector<uint8_t> buffer_;
};

}  // namespace tarn
