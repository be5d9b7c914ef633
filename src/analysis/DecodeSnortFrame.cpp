// Frame decoding that follows the headers, as Snort reads a frame.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "analysis/DecodedPacket.h"
#include "analysis/ProtocolNames.h"

namespace tarn {
namespace {

constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr size_t kEthernetHeader = 14;
// More tags than a provider's stacked pair would be an odd frame; it is left at its EtherType.
constexpr int kMaxVlanTags = 4;
constexpr int kMaxIpv6ExtensionHeaders = 8;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIcmpv6 = 58;
// ICMP's fixed header: type, code, checksum and the four bytes that depend on the type.
constexpr size_t kIcmpHeader = 8;
constexpr size_t kUdpHeader = 8;
constexpr size_t kTcpHeader = 20;

bool IsVlanTag(uint16_t type) {
  return type == 0x8100 || type == 0x88A8 || type == 0x9100;
}

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The bytes [begin, end) of the frame as content; nothing when begin lies past end.
std::string_view Bytes(const uint8_t* frame, size_t begin, size_t end) {
  if (begin >= end) return {};
  return {reinterpret_cast<const char*>(frame) + begin, end - begin};
}

class TSnortDecoder {
 public:
  TSnortDecoder(const uint8_t* frame, size_t length, bool texts)
      : frame_(frame), length_(frame ? length : 0), texts_(texts) {}

  void Run(TDecodedPacket& p) {
    p.IpVersion = 0;
    if (length_ < kEthernetHeader) return;
    size_t at = 12;
    uint16_t type = Be16(frame_ + at);
    for (int tags = 0; IsVlanTag(type) && tags < kMaxVlanTags; ++tags) {
      if (length_ < at + 6) break;
      at += 4;
      type = Be16(frame_ + at);
    }
    p.EtherType = type;
    at += 2;
    if (type == kEtherTypeIpv4)
      Ipv4(p, at);
    else if (type == kEtherTypeIpv6)
      Ipv6(p, at);
  }

 private:
  void Ipv4(TDecodedPacket& p, size_t at) {
    if (length_ < at + 20 || frame_[at] >> 4 != 4) return;
    const size_t headerLength = static_cast<size_t>(frame_[at] & 0x0F) * 4;
    if (headerLength < 20 || length_ < at + headerLength) return;
    // A length of 0 is what a capture of an outgoing frame before segmentation offload shows.
    const size_t total = Be16(frame_ + at + 2);
    if (total != 0 && total < headerLength) return;
    end_ = total == 0 ? length_ : std::min(length_, at + total);
    p.IpVersion = 4;
    p.TTL = frame_[at + 8];
    p.Protocol = frame_[at + 9];
    std::copy_n(frame_ + at + 12, 4, p.SourceBytes.begin());
    std::copy_n(frame_ + at + 16, 4, p.DestBytes.begin());
    p.HasSourceAddress = p.HasDestAddress = true;
    if (texts_) {
      p.SourceAddress = AddressText(p.SourceBytes.data());
      p.DestAddress = AddressText(p.DestBytes.data());
    }
    // A later fragment carries no transport header: its bytes are all content.
    const bool laterFragment = (Be16(frame_ + at + 6) & 0x1FFF) != 0;
    Transport(p, at + headerLength, laterFragment);
  }

  void Ipv6(TDecodedPacket& p, size_t at) {
    if (length_ < at + 40 || frame_[at] >> 4 != 6) return;
    // A payload length of 0 is a jumbogram or an outgoing frame before segmentation offload.
    const size_t payload = Be16(frame_ + at + 4);
    end_ = payload == 0 ? length_ : std::min(length_, at + 40 + payload);
    p.IpVersion = 6;
    p.TTL = frame_[at + 7];
    std::copy_n(frame_ + at + 8, 16, p.Source6.begin());
    std::copy_n(frame_ + at + 24, 16, p.Dest6.begin());
    p.HasSourceAddress = p.HasDestAddress = true;
    if (texts_) {
      p.SourceAddress = Ipv6Text(p.Source6.data());
      p.DestAddress = Ipv6Text(p.Dest6.data());
    }
    uint8_t next = frame_[at + 6];
    at += 40;
    bool laterFragment = false;
    for (int i = 0; i < kMaxIpv6ExtensionHeaders && !laterFragment; ++i) {
      size_t size = 0;
      if (next == 0 || next == 43 || next == 60) {  // hop-by-hop, routing, destination options
        if (end_ < at + 2) break;
        size = (static_cast<size_t>(frame_[at + 1]) + 1) * 8;
      } else if (next == 44) {  // fragment
        if (end_ < at + 8) break;
        size = 8;
        laterFragment = (Be16(frame_ + at + 2) >> 3) != 0;
      } else if (next == 51) {  // authentication header
        if (end_ < at + 2) break;
        size = (static_cast<size_t>(frame_[at + 1]) + 2) * 4;
      } else {
        break;
      }
      if (end_ < at + size) {
        // The chain runs past what was captured: the transport header is not there.
        p.Protocol = next;
        return;
      }
      next = frame_[at];
      at += size;
    }
    p.Protocol = next;
    Transport(p, at, laterFragment);
  }

  void Transport(TDecodedPacket& p, size_t at, bool laterFragment) {
    if (laterFragment) {
      p.Content = Bytes(frame_, at, end_);
      return;
    }
    switch (p.Protocol) {
      case kProtocolTcp: {
        Ports(p, at);
        if (end_ >= at + 8) p.Seq = ByteSum(frame_ + at + 4);
        if (end_ >= at + 12) p.Ack = ByteSum(frame_ + at + 8);
        if (end_ < at + 13) return;
        const size_t headerLength = static_cast<size_t>(frame_[at + 12] >> 4) * 4;
        if (headerLength >= kTcpHeader) p.Content = Bytes(frame_, at + headerLength, end_);
        return;
      }
      case kProtocolUdp:
        Ports(p, at);
        p.Content = Bytes(frame_, at + kUdpHeader, end_);
        return;
      case kProtocolIcmp:
      case kProtocolIcmpv6:
        if (end_ >= at + 2) {
          p.IcmpType = frame_[at];
          p.IcmpCode = frame_[at + 1];
        }
        p.Content = Bytes(frame_, at + kIcmpHeader, end_);
        return;
      default:
        p.Content = Bytes(frame_, at, end_);
    }
  }

  void Ports(TDecodedPacket& p, size_t at) {
    if (end_ < at + 4) return;
    p.SourcePortNumber = Be16(frame_ + at);
    p.DestPortNumber = Be16(frame_ + at + 2);
    if (texts_) {
      p.SourcePort = DecimalText(static_cast<uint32_t>(p.SourcePortNumber));
      p.DestPort = DecimalText(static_cast<uint32_t>(p.DestPortNumber));
    }
  }

  const uint8_t* frame_;
  size_t length_;
  bool texts_;
  size_t end_ = 0;  // the end of the IP packet within the captured bytes
};

TDecodedPacket DecodeSnort(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                           const TProtocolNames* names, bool texts) {
  TDecodedPacket p;
  TSnortDecoder(frame, capturedLength, texts).Run(p);
  if (names && p.IpVersion != 0) p.ProtocolName = names->NameOf(p.Protocol);
  p.WireLength = static_cast<uint16_t>(wireLength & 0xFFFF);
  p.CapturedLength = frame ? capturedLength : 0;
  return p;
}

}  // namespace

TDecodedPacket DecodeFrameSnort(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                                const TProtocolNames* names) {
  return DecodeSnort(frame, capturedLength, wireLength, names, true);
}

TDecodedPacket DecodeFrameSnortRaw(const uint8_t* frame, size_t capturedLength,
                                   uint32_t wireLength) {
  return DecodeSnort(frame, capturedLength, wireLength, nullptr, false);
}

std::string EtherTypeName(uint16_t etherType) {
  struct TName {
    uint16_t Type;
    const char* Name;
  };
  static constexpr TName kNames[] = {
      {0x0800, "IPv4"},
      {0x0806, "ARP"},
      {0x0842, "Wake-on-LAN"},
      {0x8035, "RARP"},
      {0x8100, "VLAN"},
      {0x8137, "IPX"},
      {0x86DD, "IPv6"},
      {0x8808, "Ethernet flow control"},
      {0x8847, "MPLS"},
      {0x8848, "MPLS"},
      {0x8863, "PPPoE discovery"},
      {0x8864, "PPPoE"},
      {0x888E, "EAPOL"},
      {0x88A8, "VLAN"},
      {0x88CC, "LLDP"},
      {0x88E5, "MACsec"},
      {0x88F7, "PTP"},
      {0x8906, "FCoE"},
      {0x9100, "VLAN"},
  };
  // Values up to 1500 are the length of an 802.3 frame, not a type.
  if (etherType <= 1500) return "802.3";
  for (const TName& n : kNames)
    if (n.Type == etherType) return n.Name;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "EtherType 0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(etherType >> shift) & 0xF];
  return text;
}

std::string Ipv6Text(const uint8_t* bytes) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = Be16(bytes + 2 * i);
  const bool mapped =
      std::all_of(groups, groups + 5, [](uint16_t g) { return g == 0; }) && groups[5] == 0xFFFF;
  if (mapped) return "::ffff:" + AddressText(bytes + 12);
  // The longest run of zero groups, the first of equal ones; a single zero group stays "0".
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    const auto res = std::to_chars(buf, buf + sizeof buf, groups[i], 16);
    out.append(buf, res.ptr);
  }
  return out;
}

}  // namespace tarn
