// Builds Ethernet II + IPv4 + TCP/UDP/ICMP frames for tests: addresses, ports, TTL, the sequence
// and acknowledgement bytes, payload, and truncation; also VLAN tags, IPv4 and TCP options, IPv6
// with extension headers, and padding after the IP packet. Fields not set keep plausible
// defaults, and a frame with none of the extras is laid out as it always was.
#pragma once

#include <arpa/inet.h>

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
  // An 802.1Q tag (0x8100) or, with outer, an 802.1ad one (0x88A8) before the EtherType; tags
  // follow each other in the order given.
  TFrameBuilder& Vlan(uint16_t id, bool outer = false) {
    tags_.push_back({static_cast<uint8_t>(outer ? 0x88 : 0x81),
                     static_cast<uint8_t>(outer ? 0xA8 : 0x00),
                     static_cast<uint8_t>(id >> 8 & 0x0F), static_cast<uint8_t>(id)});
    return *this;
  }
  // words four-byte words of no-operation options in the IPv4 header (IHL 5 + words).
  TFrameBuilder& IpOptions(size_t words) {
    ipOptionWords_ = words;
    return *this;
  }
  // words four-byte words of no-operation options in the TCP header (data offset 5 + words).
  TFrameBuilder& TcpOptions(size_t words) {
    tcpOptionWords_ = words;
    return *this;
  }
  // An IPv6 packet between these addresses instead of IPv4; the TTL becomes the hop limit, and
  // ICMP becomes ICMPv6.
  TFrameBuilder& Ipv6(const std::string& source, const std::string& dest) {
    ipv6_ = true;
    if (inet_pton(AF_INET6, source.c_str(), source6_.data()) != 1 ||
        inet_pton(AF_INET6, dest.c_str(), dest6_.data()) != 1)
      throw std::invalid_argument("not an IPv6 address: " + source + " or " + dest);
    return *this;
  }
  // An IPv6 extension header (0 hop-by-hop, 43 routing, 60 destination options: size a multiple
  // of 8 from 8; 44 fragment: size 8, fragmentOffset in 8-byte units) before the transport header.
  TFrameBuilder& Ipv6Extension(uint8_t type, size_t size = 8, uint16_t fragmentOffset = 0) {
    extensions_.push_back({type, size, fragmentOffset});
    return *this;
  }
  // bytes zero bytes after the IP packet, as Ethernet pads a short frame.
  TFrameBuilder& Padding(size_t bytes) {
    padding_ = bytes;
    return *this;
  }

  std::vector<uint8_t> Build() const {
    const std::vector<uint8_t> l4 = Transport();
    std::vector<uint8_t> f;
    f.reserve(64 + l4.size() + payload_.size() + padding_);
    f.assign(6, 0x02);
    f.insert(f.end(), 6, 0x04);
    for (const auto& tag : tags_) f.insert(f.end(), tag.begin(), tag.end());
    if (ipv6_)
      Ipv6Header(f, l4.size());
    else
      Ipv4Header(f, l4.size());
    f.insert(f.end(), l4.begin(), l4.end());
    f.insert(f.end(), payload_.begin(), payload_.end());
    f.insert(f.end(), padding_, 0);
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
  struct TExtension {
    uint8_t Type;
    size_t Size;
    uint16_t FragmentOffset;
  };

  uint8_t TransportProtocol() const { return ipv6_ && protocol_ == 1 ? 58 : protocol_; }

  // The transport header, without the payload.
  std::vector<uint8_t> Transport() const {
    std::vector<uint8_t> t;
    if (protocol_ == 1) {
      Push(t, {static_cast<uint8_t>(ipv6_ ? 128 : 8), 0, 0, 0});  // echo request, checksum 0
      t.insert(t.end(), seq_.begin(), seq_.end());
      return t;
    }
    Push(t, {static_cast<uint8_t>(sourcePort_ >> 8), static_cast<uint8_t>(sourcePort_),
             static_cast<uint8_t>(destPort_ >> 8), static_cast<uint8_t>(destPort_)});
    if (protocol_ == 17) {
      const size_t udpLength = 8 + payload_.size();
      Push(t, {static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength), 0, 0});
      return t;
    }
    t.insert(t.end(), seq_.begin(), seq_.end());
    t.insert(t.end(), ack_.begin(), ack_.end());
    Push(t, {static_cast<uint8_t>((5 + tcpOptionWords_) << 4), 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
    t.insert(t.end(), 4 * tcpOptionWords_, 0x01);
    return t;
  }

  void Ipv4Header(std::vector<uint8_t>& f, size_t l4) const {
    Push(f, {0x08, 0x00});  // EtherType IPv4
    const size_t header = 20 + 4 * ipOptionWords_;
    const size_t ipLength = header + l4 + payload_.size();
    Push(f, {static_cast<uint8_t>(0x40 | header / 4), 0x00, static_cast<uint8_t>(ipLength >> 8),
             static_cast<uint8_t>(ipLength), 0x12, 0x34, 0x40, 0x00, ttl_, protocol_, 0x00, 0x00});
    f.insert(f.end(), source_.begin(), source_.end());
    f.insert(f.end(), dest_.begin(), dest_.end());
    f.insert(f.end(), 4 * ipOptionWords_, 0x01);
  }

  void Ipv6Header(std::vector<uint8_t>& f, size_t l4) const {
    Push(f, {0x86, 0xDD});  // EtherType IPv6
    size_t payload = l4 + payload_.size();
    for (const TExtension& e : extensions_) payload += e.Size;
    const uint8_t first = extensions_.empty() ? TransportProtocol() : extensions_.front().Type;
    Push(f, {0x60, 0, 0, 0, static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload),
             first, ttl_});
    f.insert(f.end(), source6_.begin(), source6_.end());
    f.insert(f.end(), dest6_.begin(), dest6_.end());
    for (size_t i = 0; i < extensions_.size(); ++i) {
      const TExtension& e = extensions_[i];
      const uint8_t next =
          i + 1 < extensions_.size() ? extensions_[i + 1].Type : TransportProtocol();
      std::vector<uint8_t> h(e.Size, 0);
      h[0] = next;
      if (e.Type == 44) {
        h[2] = static_cast<uint8_t>(e.FragmentOffset >> 5);
        h[3] = static_cast<uint8_t>(e.FragmentOffset << 3);
      } else {
        h[1] = static_cast<uint8_t>(e.Size / 8 - 1);
      }
      f.insert(f.end(), h.begin(), h.end());
    }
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
  std::vector<std::array<uint8_t, 4>> tags_;
  size_t ipOptionWords_ = 0;
  size_t tcpOptionWords_ = 0;
  bool ipv6_ = false;
  std::array<uint8_t, 16> source6_{};
  std::array<uint8_t, 16> dest6_{};
  std::vector<TExtension> extensions_;
  size_t padding_ = 0;
};

}  // namespace tarn::test
