// Builds Ethernet II + IPv4 + TCP/UDP/ICMP frames for tests: addresses, ports, TTL, the sequence
// and acknowledgement bytes, payload, and truncation. Fields not set keep plausible defaults.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

class TFrameBuilder {
 public:
  static TFrameBuilder Tcp() { return TFrameBuilder(6); }
  static TFrameBuilder Udp() { return TFrameBuilder(17); }
  static TFrameBuilder Icmp() { return TFrameBuilder(1); }
  // Any protocol number; the transport header is laid out as TCP's (20 bytes).
  static TFrameBuilder WithProtocol(uint8_t protocol) { return TFrameBuilder(protocol); }

  TFrameBuilder& From(const std::string& address, uint16_t port = 1025) {
    source_ = ParseAddress(address);
    sourcePort_ = port;
    return *this;
  }
  TFrameBuilder& To(const std::string& address, uint16_t port = 80) {
    dest_ = ParseAddress(address);
    destPort_ = port;
    return *this;
  }
  TFrameBuilder& Ttl(uint8_t ttl) {
    ttl_ = ttl;
    return *this;
  }
  // The four bytes at offsets 38..41 / 42..45 (TCP sequence / acknowledgement number).
  TFrameBuilder& SeqBytes(std::array<uint8_t, 4> b) {
    seq_ = b;
    return *this;
  }
  TFrameBuilder& AckBytes(std::array<uint8_t, 4> b) {
    ack_ = b;
    return *this;
  }
  TFrameBuilder& Payload(const std::string& bytes) {
    payload_ = bytes;
    return *this;
  }

  std::vector<uint8_t> Build() const {
    const size_t l4 = protocol_ == 17 || protocol_ == 1 ? 8 : 20;
    const size_t ipLength = 20 + l4 + payload_.size();
    // Room for the whole frame first: GCC 12 at -O3 takes growing a 14-byte vector for overflow.
    std::vector<uint8_t> f;
    f.reserve(14 + ipLength);
    f.assign(6, 0x02);
    f.insert(f.end(), 6, 0x04);
    Push(f, {0x08, 0x00});  // EtherType IPv4
    Push(f, {0x45, 0x00, static_cast<uint8_t>(ipLength >> 8), static_cast<uint8_t>(ipLength), 0x12,
             0x34, 0x40, 0x00, ttl_, protocol_, 0x00, 0x00});
    f.insert(f.end(), source_.begin(), source_.end());
    f.insert(f.end(), dest_.begin(), dest_.end());
    if (protocol_ == 1) {
      Push(f, {8, 0, 0, 0});  // echo request, checksum left 0
      f.insert(f.end(), seq_.begin(), seq_.end());
    } else {
      Push(f, {static_cast<uint8_t>(sourcePort_ >> 8), static_cast<uint8_t>(sourcePort_),
               static_cast<uint8_t>(destPort_ >> 8), static_cast<uint8_t>(destPort_)});
      if (protocol_ == 17) {
        const size_t udpLength = 8 + payload_.size();
        Push(f, {static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0});
      } else {
        f.insert(f.end(), seq_.begin(), seq_.end());
        f.insert(f.end(), ack_.begin(), ack_.end());
        Push(f, {0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
      }
    }
    f.insert(f.end(), payload_.begin(), payload_.end());
    return f;
  }
  // The first n bytes of the frame, as a capture with a small snapshot length stores it.
  std::vector<uint8_t> Truncated(size_t n) const {
    auto f = Build();
    if (n < f.size()) f.resize(n);
    return f;
  }

 private:
  explicit TFrameBuilder(uint8_t protocol) : protocol_(protocol) {}
  static void Push(std::vector<uint8_t>& f, std::initializer_list<uint8_t> bytes) {
    f.insert(f.end(), bytes.begin(), bytes.end());
  }
  static std::array<uint8_t, 4> ParseAddress(const std::string& text) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
        b > 255 || c > 255 || d > 255)
      throw std::invalid_argument("not a dotted IPv4 address: " + text);
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
            static_cast<uint8_t>(d)};
  }

  uint8_t protocol_;
  std::array<uint8_t, 4> source_{192, 168, 1, 5};
  std::array<uint8_t, 4> dest_{10, 0, 0, 1};
  uint16_t sourcePort_ = 1025;
  uint16_t destPort_ = 80;
  uint8_t ttl_ = 64;
  std::array<uint8_t, 4> seq_{0, 0, 0, 0};
  std::array<uint8_t, 4> ack_{0, 0, 0, 0};
  std::string payload_;
};

}  // namespace tarn::test
