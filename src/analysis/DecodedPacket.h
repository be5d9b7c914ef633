// One frame taken apart at the fixed offsets of an Ethernet II + 20-byte IPv4 header: the fields
// that rules test and the traffic monitor shows. Nothing outside the captured bytes is read; a
// field whose bytes were not captured is an empty text or 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/DetectionMode.h"

namespace tarn {

class TProtocolNames;

// Byte offsets from the first byte of the frame.
inline constexpr size_t kTtlOffset = 22;
inline constexpr size_t kProtocolOffset = 23;
inline constexpr size_t kSourceAddressOffset = 26;
inline constexpr size_t kDestAddressOffset = 30;
inline constexpr size_t kSourcePortOffset = 34;
inline constexpr size_t kDestPortOffset = 36;
inline constexpr size_t kSeqOffset = 38;
inline constexpr size_t kAckOffset = 42;
// Content starts one byte into the transport header; rule offsets count from here as 1.
inline constexpr size_t kContentStart = 35;
inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
// IP-in-IP; in snort mode a rule of this protocol is Snort's "ip" and takes every IP frame.
inline constexpr uint8_t kProtocolIp = 4;

// The values a frame gives the tests of a rule: the TTL is one byte, Seq and Ack are sums of four
// bytes, and libpcap captures at most 262144 bytes of a frame, so no content is longer than this.
inline constexpr int32_t kMaxTtl = 255;
inline constexpr int32_t kMaxByteSum = 4 * 255;
inline constexpr int32_t kLongestContent = 262144 - static_cast<int32_t>(kContentStart);

struct TDecodedPacket {
  uint8_t Protocol = 0;
  // Filled only when DecodeFrame is given the protocol names; display code looks it up itself.
  std::string ProtocolName;
  std::string SourceAddress;  // "a.b.c.d"; empty when the bytes were not captured
  std::string DestAddress;
  std::string SourcePort;  // decimal, TCP only; empty for every other protocol
  std::string DestPort;
  uint8_t TTL = 0;
  int32_t Seq = 0;  // sum of the four bytes 38..41 (0..1020), not the sequence number
  int32_t Ack = 0;  // sum of the four bytes 42..45
  // The captured bytes from offset 35 to the end. A view into the frame handed to DecodeFrame:
  // valid only while that buffer lives (the packet handler's call). Copy it to keep it.
  std::string_view Content;
  uint16_t WireLength = 0;    // length on the wire, low 16 bits
  size_t CapturedLength = 0;  // bytes of the frame that were captured (and decoded)

  // The same values in their raw form, for code that should not parse the texts again.
  std::array<uint8_t, 4> SourceBytes{};
  std::array<uint8_t, 4> DestBytes{};
  bool HasSourceAddress = false;
  bool HasDestAddress = false;
  int32_t SourcePortNumber = -1;  // -1 when SourcePort is empty
  int32_t DestPortNumber = -1;
  bool HasProtocol() const { return CapturedLength > kProtocolOffset; }

  // Read by the snort-mode decoder only; the classic one leaves them as they are here.
  uint8_t IpVersion = 4;   // 6 for IPv6; 0 for a frame that is neither, which no rule matches
  uint16_t EtherType = 0;  // after any VLAN tags
  std::array<uint8_t, 16> Source6{};  // the addresses of an IPv6 frame
  std::array<uint8_t, 16> Dest6{};
  int16_t IcmpType = -1;  // ICMP and ICMPv6 only
  int16_t IcmpCode = -1;

  // Content without the bytes below 32; bytes 32..255 kept. Built on demand (display only).
  std::string PrintableContent() const;
};

// frame may be null when capturedLength is 0. names: when given, ProtocolName is looked up.
TDecodedPacket DecodeFrame(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                           const TProtocolNames* names = nullptr);
// DecodeFrame without any text: addresses, ports and the protocol name stay empty, their raw
// forms are set. For the compiled matcher and IDS log rows, which never read the texts; saves
// formatting four numbers on every frame.
TDecodedPacket DecodeFrameRaw(const uint8_t* frame, size_t capturedLength, uint32_t wireLength);
// The same fields as a frame means them to Snort: the EtherType after any VLAN tags, IPv4 with
// its options or IPv6 with its extension headers, ports of TCP and UDP, ICMP type and code, and
// Content the transport payload (or the IP payload of other protocols and of later fragments),
// cut at the length the IP header gives. TTL is the hop limit of IPv6; Seq and Ack are the byte
// sums of TCP's fields, 0 for other protocols. A frame that is not IP, or whose IP header was
// not captured whole, has IpVersion 0 and no other field.
TDecodedPacket DecodeFrameSnort(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                                const TProtocolNames* names = nullptr);
// DecodeFrameSnort without any text, as DecodeFrameRaw.
TDecodedPacket DecodeFrameSnortRaw(const uint8_t* frame, size_t capturedLength,
                                   uint32_t wireLength);
// The decoder of a mode: DecodeFrame or DecodeFrameSnort, with or without texts.
inline TDecodedPacket DecodeFrame(TDetectionMode mode, const uint8_t* frame, size_t capturedLength,
                                  uint32_t wireLength, const TProtocolNames* names = nullptr) {
  return mode == TDetectionMode::Snort ? DecodeFrameSnort(frame, capturedLength, wireLength, names)
                                       : DecodeFrame(frame, capturedLength, wireLength, names);
}
inline TDecodedPacket DecodeFrameRaw(TDetectionMode mode, const uint8_t* frame,
                                     size_t capturedLength, uint32_t wireLength) {
  return mode == TDetectionMode::Snort ? DecodeFrameSnortRaw(frame, capturedLength, wireLength)
                                       : DecodeFrameRaw(frame, capturedLength, wireLength);
}
// The name of an EtherType as the traffic monitor shows a frame that is not IP ("ARP", "LLDP",
// "802.3" for a length field, else "EtherType 0x88B5").
// Fills the address and port texts of a packet decoded without them (DecodeFrameRaw and the like),
// exactly as the decoders with texts write them.
void AddTexts(TDecodedPacket& packet);
std::string EtherTypeName(uint16_t etherType);
// An IPv6 address in the text form of RFC 5952: lower-case hex without leading zeros, the longest
// run of two or more zero groups (the first of equal runs) as "::", and an IPv4-mapped address
// as ::ffff:a.b.c.d.
std::string Ipv6Text(const uint8_t* bytes);

// AddressIsInternal of AddressText(bytes) (or "" when has is false), without building a string.
bool AddressTextIsInternal(const uint8_t* bytes, bool has, std::string_view prefix);

// The decimal text of a number, as ports are shown.
std::string DecimalText(uint32_t value);
// "%d.%d.%d.%d" of four bytes in the given order.
std::string AddressText(const uint8_t* bytes);
// The same text written to out (room for 15 characters); returns its end.
char* AddressDigits(const uint8_t* bytes, char* out);
// The sum of four unsigned bytes.
int32_t ByteSum(const uint8_t* bytes);
// Content without the bytes below 32.
std::string PrintableText(std::string_view content);

}  // namespace tarn
