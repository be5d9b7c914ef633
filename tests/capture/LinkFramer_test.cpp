// Captures of other link types reach the decoder as Ethernet frames: the same IPv4 packet behind
// each kind of link header, written to a file, read back and decoded at the fixed offsets.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/DecodedPacket.h"
#include "capture/PcapSource.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using Bytes = std::vector<uint8_t>;

// One link type to test: Header is written in front of the IPv4 packet under LinkType, and
// EtherType and SourceMac are what the re-framed output must carry at bytes 12-13 and 6-11.
struct TLinkCase {
  const char* Name;
  uint32_t LinkType;  // the number stored in the file
  Bytes Header;       // link header put in front of the IP packet
  uint16_t EtherType;
  Bytes SourceMac;
};

// Builds a whole Ethernet TCP frame and drops its first 14 bytes, the Ethernet header, so that
// each case can put its own link header in front of the bare IPv4 packet.
Bytes IpPacket() {
  Bytes f = test::TFrameBuilder::Tcp()
                .From("10.1.2.3", 4444)
                .To("10.9.8.7", 80)
                .Payload("GET /x")
                .Build();
  return Bytes(f.begin() + 14, f.end());
}

// 48 zero bytes: the 40-byte IPv6 header with version 6 in the high nibble of byte 0 and next
// header 17 at byte 6, followed by 8 bytes of body.
Bytes Ipv6Packet() {
  Bytes p(48, 0);
  p[0] = 0x60;
  p[6] = 17;
  return p;
}

// Reads until the source reports its end. Each frame's captured bytes are copied inside the
// callback, and the tests read bytes only from these copies, never through the Data pointers kept
// in frames.
std::vector<TCapturedFrame> ReadAll(TPacketSource& source, std::vector<Bytes>& copies) {
  std::vector<TCapturedFrame> frames;
  // Bundles both output vectors behind the single void* receiver that the dispatch callback is
  // given.
  struct TSink {
    std::vector<TCapturedFrame>* Frames;
    std::vector<Bytes>* Copies;
  } sink{&frames, &copies};
  auto dispatch = [](void* r, const TCapturedFrame& f) {
    auto* s = static_cast<TSink*>(r);
    s->Frames->push_back(f);
    s->Copies->emplace_back(f.Data, f.Data + f.CapturedLength);
  };
  while (!source.AtEnd()) {
    // A failed read is recorded as a test failure, but the loop still goes on until AtEnd.
    if (source.Read(dispatch, &sink) < 0) ADD_FAILURE() << source.LastError();
  }
  return frames;
}

TEST(LinkFramer, OtherLinkTypesGetAnEthernetHeader) {
  const Bytes mac = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  // The cooked headers carry the expected source MAC (bytes 6-11 in the first version, 12-17 in
  // v2) and the protocol as bytes 8, 0; the other link types have no MAC to move, so a zero source
  // is expected.
  const std::vector<TLinkCase> cases = {
      {"linux cooked",
       113,
       {0, 0, 0, 1, 0, 6, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0, 0, 8, 0},
       0x0800,
       mac},
      {"linux cooked v2",
       276,
       {8, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0, 0},
       0x0800,
       mac},
      {"raw IP", 101, {}, 0x0800, Bytes(6, 0)},
      {"IPv4", 228, {}, 0x0800, Bytes(6, 0)},
      {"BSD loopback, little-endian", 0, {2, 0, 0, 0}, 0x0800, Bytes(6, 0)},
      {"BSD loopback, big-endian", 0, {0, 0, 0, 2}, 0x0800, Bytes(6, 0)},
      {"OpenBSD loopback", 108, {0, 0, 0, 2}, 0x0800, Bytes(6, 0)},
  };
  const Bytes ip = IpPacket();
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string path = dir.File("link.pcap");
    Bytes stored = c.Header;
    stored.insert(stored.end(), ip.begin(), ip.end());
    // Stored whole, but 100 bytes longer on the wire.
    test::TPcapWriter(path, c.LinkType).Add(stored, static_cast<uint32_t>(stored.size() + 100));

    std::string reason;
    auto source = TFilePcapSource::Open(path, reason);
    ASSERT_TRUE(source) << reason;
    std::vector<Bytes> copies;
    const auto frames = ReadAll(*source, copies);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = copies[0];
    // The link header is swapped for a 14-byte Ethernet header: a 16-byte cooked header shrinks
    // the frame by 2 bytes, and raw IP grows it by 14.
    ASSERT_EQ(f.size(), 14 + ip.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), Bytes(6, 0));
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), c.SourceMac);
    EXPECT_EQ(f[12] << 8 | f[13], c.EtherType);
    EXPECT_EQ(Bytes(f.begin() + 14, f.end()), ip);
    // The wire length moves by the same difference as the captured length, so the extra 100 bytes
    // stay: stored 16 + ip + 100 for the cooked case becomes 14 + ip + 100.
    EXPECT_EQ(frames[0].WireLength, 14 + ip.size() + 100);

    // Decoding works at fixed Ethernet offsets, so it only succeeds if the re-framing above is
    // exact.
    const TDecodedPacket p = DecodeFrame(f.data(), f.size(), frames[0].WireLength);
    EXPECT_EQ(p.SourceAddress, "10.1.2.3");
    EXPECT_EQ(p.DestAddress, "10.9.8.7");
    EXPECT_EQ(p.SourcePort, "4444");
    EXPECT_EQ(p.DestPort, "80");
    // Only the last 6 bytes of Content are checked against the payload.
    EXPECT_EQ(p.Content.substr(p.Content.size() - 6), "GET /x");
  }
}

TEST(LinkFramer, IpVersionAndShortLinkHeaders) {
  struct TCase {
    const char* Name;
    uint32_t LinkType;
    Bytes Stored;
    uint16_t EtherType;
    size_t FrameLength;
  };
  Bytes v6 = Ipv6Packet();
  // Raw IPv6 becomes 14 + 48 = 62 bytes, and loopback family 10 (stored little-endian) followed by
  // 4 bytes of IPv6 becomes 14 + 4 = 18; the cut-short headers must each give a bare 14-byte
  // header with EtherType 0.
  const std::vector<TCase> cases = {
      {"raw IPv6", 101, v6, 0x86DD, 14 + v6.size()},
      {"BSD loopback IPv6 (Linux family number)", 0, {10, 0, 0, 0, 0x60, 0, 0, 0}, 0x86DD, 18},
      // A link header cut short: a bare Ethernet header, nothing read past the captured bytes.
      {"cooked header cut at 10 bytes", 113, Bytes(10, 0x11), 0, 14},
      {"loopback header cut at 3 bytes", 108, {0, 0, 0}, 0, 14},
      {"empty raw frame", 101, {}, 0, 14},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string path = dir.File("short.pcap");
    // Wire length 0, so the only check on the reported wire length is that re-framing leaves it at
    // least as large as the captured length.
    test::TPcapWriter(path, c.LinkType).Add(c.Stored, 0);
    std::string reason;
    auto source = TFilePcapSource::Open(path, reason);
    ASSERT_TRUE(source) << reason;
    std::vector<Bytes> copies;
    const auto frames = ReadAll(*source, copies);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(copies[0].size(), c.FrameLength);
    EXPECT_EQ(copies[0][12] << 8 | copies[0][13], c.EtherType);
    EXPECT_GE(frames[0].WireLength, frames[0].CapturedLength);
  }
}

}  // namespace
}  // namespace tarn
