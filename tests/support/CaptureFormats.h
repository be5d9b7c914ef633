// Writes frames as the capture file formats other tools produce, for tests that must read them:
// classic pcap with nanosecond stamps in either byte order, pcapng with several interfaces, and
// gzip-compressed copies of any file (through zlib, as gzip(1) writes them).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/PcapFrames.h"

namespace tarn::test {

class TByteSink {
 public:
  explicit TByteSink(bool bigEndian = false) : big_(bigEndian) {}
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>(big_ ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  void Put16(uint16_t v) {
    out_ += static_cast<char>(big_ ? v >> 8 : v);
    out_ += static_cast<char>(big_ ? v : v >> 8);
  }
  void Put(const std::vector<uint8_t>& bytes) { out_.append(bytes.begin(), bytes.end()); }
  void Pad4() {
    while (out_.size() % 4) out_ += '\0';
  }
  std::string& Bytes() { return out_; }

 private:
  bool big_;
  std::string out_;
};

// Classic pcap of Ethernet frames, with microsecond or nanosecond time stamps.
inline std::string ClassicPcap(const std::vector<TPcapFrame>& frames, bool bigEndian,
                               bool nanoseconds) {
  TByteSink s(bigEndian);
  s.Put32(nanoseconds ? 0xa1b23c4d : 0xa1b2c3d4);
  s.Put16(2);
  s.Put16(4);
  s.Put32(0);
  s.Put32(0);
  s.Put32(262144);
  s.Put32(1);
  for (const TPcapFrame& f : frames) {
    s.Put32(static_cast<uint32_t>(f.Seconds));
    // Below a microsecond the stamp is cut, as every reader of microseconds does.
    s.Put32(static_cast<uint32_t>(f.Microseconds) * (nanoseconds ? 1000 : 1) +
            (nanoseconds ? 999 : 0));
    s.Put32(static_cast<uint32_t>(f.Bytes.size()));
    s.Put32(f.WireLength);
    s.Put(f.Bytes);
  }
  return std::move(s.Bytes());
}

// pcapng: one section, `interfaces` Ethernet interfaces (microsecond stamps), frames spread over
// them in turn as enhanced packet blocks.
inline std::string Pcapng(const std::vector<TPcapFrame>& frames, int interfaces) {
  TByteSink s;
  auto block = [&s](uint32_t type, const std::string& body) {
    s.Put32(type);
    s.Put32(static_cast<uint32_t>(12 + body.size()));
    s.Bytes() += body;
    s.Put32(static_cast<uint32_t>(12 + body.size()));
  };
  TByteSink shb;
  shb.Put32(0x1a2b3c4d);
  shb.Put16(1);
  shb.Put16(0);
  shb.Put32(0xffffffff);  // section length unknown
  shb.Put32(0xffffffff);
  block(0x0a0d0d0a, shb.Bytes());
  for (int i = 0; i < interfaces; ++i) {
    TByteSink idb;
    idb.Put16(1);  // Ethernet
    idb.Put16(0);
    idb.Put32(0);  // no snapshot limit
    block(0x00000001, idb.Bytes());
  }
  size_t n = 0;
  for (const TPcapFrame& f : frames) {
    TByteSink epb;
    epb.Put32(static_cast<uint32_t>(n++ % static_cast<size_t>(interfaces)));
    const uint64_t stamp =
        static_cast<uint64_t>(f.Seconds) * 1000000u + static_cast<uint64_t>(f.Microseconds);
    epb.Put32(static_cast<uint32_t>(stamp >> 32));
    epb.Put32(static_cast<uint32_t>(stamp));
    epb.Put32(static_cast<uint32_t>(f.Bytes.size()));
    epb.Put32(f.WireLength);
    epb.Put(f.Bytes);
    epb.Pad4();
    block(0x00000006, epb.Bytes());
  }
  return std::move(s.Bytes());
}

// The bytes compressed as a gzip file; with members > 1, as that many gzip members one after
// another (as `cat a.gz b.gz` makes), each holding its share of the bytes.
inline std::string Gzip(const std::string& bytes, int members = 1) {
  std::string out;
  const size_t share = bytes.size() / static_cast<size_t>(members) + 1;
  for (size_t at = 0; at < bytes.size() || out.empty(); at += share) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    const size_t take = std::min(share, bytes.size() - std::min(at, bytes.size()));
    std::string member(deflateBound(&zs, take), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    zs.avail_in = static_cast<uInt>(take);
    zs.next_out = reinterpret_cast<Bytef*>(member.data());
    zs.avail_out = static_cast<uInt>(member.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    member.resize(zs.total_out);
    deflateEnd(&zs);
    out += member;
    if (take == 0) break;
  }
  return out;
}

}  // namespace tarn::test
