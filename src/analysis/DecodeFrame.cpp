// Frame decoding at fixed offsets.
#include <algorithm>
#include <charconv>

#include "analysis/DecodedPacket.h"
#include "analysis/ProtocolNames.h"
#include "base/InternalNetwork.h"

namespace tarn {
// Ten digits hold any uint32_t, so to_chars always fits the 12-byte buffer and res.ptr marks the
// end of the digits.
std::string DecimalText(uint32_t value) {
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

namespace {

// Declared here so DecodeFrame and DecodeFrameRaw can call it; texts decides whether address and
// port strings are formatted, while the raw fields are always set.
TDecodedPacket Decode(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                      const TProtocolNames* names, bool texts);

}  // namespace

// Each octet gets a window of its three digits at most, which lets the compiler prove that four
// octets and their dots fit 15 characters.
char* AddressDigits(const uint8_t* bytes, char* p) {
  for (int i = 0; i < 4; ++i) {
    if (i) *p++ = '.';
    p = std::to_chars(p, p + 3, bytes[i]).ptr;
  }
  return p;
}

bool AddressTextIsInternal(const uint8_t* bytes, bool has, std::string_view prefix) {
  // An address that was not captured counts as the empty text, which is internal only under an
  // empty prefix.
  if (!has) return prefix.empty();
  // Sixteen bytes hold the 15 characters; no terminator is written because the view carries the
  // length.
  char buf[16];
  const char* end = AddressDigits(bytes, buf);
  return AddressIsInternal(std::string_view(buf, static_cast<size_t>(end - buf)), prefix);
}

std::string AddressText(const uint8_t* bytes) {
  char buf[16];
  return std::string(buf, AddressDigits(bytes, buf));
}

// The result is 0..1020: bytes 1, 2, 3, 4 give 10.
int32_t ByteSum(const uint8_t* bytes) {
  return bytes[0] + bytes[1] + bytes[2] + bytes[3];
}

std::string PrintableText(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (const char c : content)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return out;
}

std::string TDecodedPacket::PrintableContent() const {
  return PrintableText(Content);
}

TDecodedPacket DecodeFrame(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                           const TProtocolNames* names) {
  return Decode(frame, capturedLength, wireLength, names, true);
}

TDecodedPacket DecodeFrameRaw(const uint8_t* frame, size_t capturedLength, uint32_t wireLength) {
  return Decode(frame, capturedLength, wireLength, nullptr, false);
}

void AddTexts(TDecodedPacket& p) {
  // The v4 or v6 bytes are chosen by IpVersion, so a classic-decoded packet (IpVersion 4) always
  // gets dotted text.
  auto address = [&p](const std::array<uint8_t, 4>& v4, const std::array<uint8_t, 16>& v6) {
    return p.IpVersion == 6 ? Ipv6Text(v6.data()) : AddressText(v4.data());
  };
  // A port of -1 means it was not decoded, so its text stays empty, as the decoders leave it.
  auto port = [](int32_t number) {
    return number < 0 ? std::string() : DecimalText(static_cast<uint32_t>(number));
  };
  p.SourceAddress = p.HasSourceAddress ? address(p.SourceBytes, p.Source6) : std::string();
  p.DestAddress = p.HasDestAddress ? address(p.DestBytes, p.Dest6) : std::string();
  p.SourcePort = port(p.SourcePortNumber);
  p.DestPort = port(p.DestPortNumber);
}

namespace {

TDecodedPacket Decode(const uint8_t* frame, size_t capturedLength, uint32_t wireLength,
                      const TProtocolNames* names, bool texts) {
  TDecodedPacket p;
  // A null frame is read as zero captured bytes, so every has() check fails and no byte is
  // touched.
  if (!frame) capturedLength = 0;
  // Every field is taken only when all of its bytes lie inside the captured data.
  auto has = [&](size_t offset, size_t count) { return capturedLength >= offset + count; };

  if (has(kProtocolOffset, 1)) {
    p.Protocol = frame[kProtocolOffset];
    if (names) p.ProtocolName = names->NameOf(p.Protocol);
  }
  if (has(kSourceAddressOffset, 4)) {
    std::copy_n(frame + kSourceAddressOffset, 4, p.SourceBytes.begin());
    if (texts) p.SourceAddress = AddressText(p.SourceBytes.data());
    p.HasSourceAddress = true;
  }
  if (has(kDestAddressOffset, 4)) {
    std::copy_n(frame + kDestAddressOffset, 4, p.DestBytes.begin());
    if (texts) p.DestAddress = AddressText(p.DestBytes.data());
    p.HasDestAddress = true;
  }
  // Only TCP gets ports here; UDP's stay -1.
  if (p.Protocol == kProtocolTcp) {
    if (has(kSourcePortOffset, 2)) {
      // Big-endian: bytes 0x01 0xBB give 443.
      p.SourcePortNumber = frame[kSourcePortOffset] * 256 + frame[kSourcePortOffset + 1];
      if (texts) p.SourcePort = DecimalText(static_cast<uint32_t>(p.SourcePortNumber));
    }
    if (has(kDestPortOffset, 2)) {
      p.DestPortNumber = frame[kDestPortOffset] * 256 + frame[kDestPortOffset + 1];
      if (texts) p.DestPort = DecimalText(static_cast<uint32_t>(p.DestPortNumber));
    }
  }
  // Strictly greater: a frame of exactly 35 bytes leaves Content as the default empty view.
  if (capturedLength > kContentStart)
    p.Content = std::string_view(reinterpret_cast<const char*>(frame) + kContentStart,
                                 capturedLength - kContentStart);
  if (has(kTtlOffset, 1)) p.TTL = frame[kTtlOffset];
  if (has(kSeqOffset, 4)) p.Seq = ByteSum(frame + kSeqOffset);
  if (has(kAckOffset, 4)) p.Ack = ByteSum(frame + kAckOffset);
  // Only the low 16 bits are kept: 70000 becomes 4464.
  p.WireLength = static_cast<uint16_t>(wireLength & 0xFFFF);
  // This is 0 when frame was null, since capturedLength was cleared above.
  p.CapturedLength = capturedLength;
  return p;
}

}  // namespace

}  // namespace tarn
