// Synthesised Ethernet headers for captures of other link types.
#include "capture/LinkFramer.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <cstring>

namespace tarn {
namespace {

constexpr uint32_t kEthernetHeader = 14;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Address families of the BSD loopback header; IPv6 differs between systems.
uint16_t EtherTypeOfFamily(uint32_t family) {
  switch (family) {
    case 2:
      return kEtherTypeIpv4;
    case 10:  // Linux
    case 24:  // NetBSD, OpenBSD
    case 28:  // FreeBSD
    case 30:  // macOS
      return kEtherTypeIpv6;
    default:
      return 0;
  }
}

uint16_t EtherTypeOfIpVersion(const uint8_t* data, uint32_t length) {
  if (length == 0) return 0;
  switch (data[0] >> 4) {
    case 4:
      return kEtherTypeIpv4;
    case 6:
      return kEtherTypeIpv6;
    default:
      return 0;
  }
}

}  // namespace

TLinkFramer::TLinkFramer(int linkType) {
  switch (linkType) {
    case DLT_LINUX_SLL:
      kind_ = TKind::LinuxSll;
      break;
    case DLT_LINUX_SLL2:
      kind_ = TKind::LinuxSll2;
      break;
    case DLT_RAW:
    case 101:  // LINKTYPE_RAW, in case a file reports the file format's number
      kind_ = TKind::RawIp;
      break;
    case DLT_IPV4:
      kind_ = TKind::Ipv4;
      break;
    case DLT_IPV6:
      kind_ = TKind::Ipv6;
      break;
    case DLT_NULL:
      kind_ = TKind::NullHostOrder;
      break;
    case DLT_LOOP:
      kind_ = TKind::Loop;
      break;
    default:
      kind_ = TKind::Ethernet;
      break;
  }
}

void TLinkFramer::Reserve(uint32_t snapLength) {
  if (!PassThrough()) buffer_.reserve(size_t{snapLength} + kEthernetHeader);
}

TCapturedFrame TLinkFramer::Frame(const uint8_t* data, uint32_t capturedLength,
                                  uint32_t wireLength) {
  if (kind_ == TKind::Ethernet) return {data, capturedLength, wireLength, 0, 0};

  uint32_t header = 0;
  uint16_t etherType = 0;
  const uint8_t* source = nullptr;  // a 6-byte link-layer source address, when there is one
  switch (kind_) {
    case TKind::LinuxSll:
      header = 16;
      if (capturedLength >= 16) etherType = Be16(data + 14);
      if (capturedLength >= 12 && Be16(data + 4) == 6) source = data + 6;
      break;
    case TKind::LinuxSll2:
      header = 20;
      if (capturedLength >= 2) etherType = Be16(data);
      if (capturedLength >= 18 && data[11] == 6) source = data + 12;
      break;
    case TKind::RawIp:
      etherType = EtherTypeOfIpVersion(data, capturedLength);
      break;
    case TKind::Ipv4:
      etherType = kEtherTypeIpv4;
      break;
    case TKind::Ipv6:
      etherType = kEtherTypeIpv6;
      break;
    case TKind::NullHostOrder:
      header = 4;
      if (capturedLength >= 4) {
        // The capturing machine's byte order is unknown; family numbers are small either way.
        const uint32_t le = Le32(data);
        etherType = EtherTypeOfFamily(le <= 0xFFFF ? le : Be32(data));
      }
      break;
    case TKind::Loop:
      header = 4;
      if (capturedLength >= 4) etherType = EtherTypeOfFamily(Be32(data));
      break;
    case TKind::Ethernet:
      break;
  }

  const uint32_t payload = capturedLength > header ? capturedLength - header : 0;
  buffer_.resize(size_t{kEthernetHeader} + payload);
  uint8_t* out = buffer_.data();
  std::memset(out, 0, kEthernetHeader);
  if (source) std::memcpy(out + 6, source, 6);
  out[12] = static_cast<uint8_t>(etherType >> 8);
  out[13] = static_cast<uint8_t>(etherType);
  if (payload) std::memcpy(out + kEthernetHeader, data + header, payload);

  const uint32_t wirePayload = wireLength > header ? wireLength - header : 0;
  // A wire length near 4 GiB would wrap; the frame is then reported as the largest there is.
  const uint32_t wire =
      wirePayload > UINT32_MAX - kEthernetHeader ? UINT32_MAX : wirePayload + kEthernetHeader;
  return {out, kEthernetHeader + payload, std::max(wire, kEthernetHeader + payload), 0, 0};
}

}  // namespace tarn
