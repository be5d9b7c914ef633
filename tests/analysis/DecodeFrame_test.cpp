/*
 * Tests the classic fixed-offset frame decoder. It checks texts and numbers from a built TCP
 * frame, port texts only for TCP but byte sums for every protocol, and printable content. It also
 * checks each field on every truncated prefix of a frame, and the address and byte-sum helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/DecodedPacket.h"
#include "support/FrameBuilder.h"

namespace tarn {
namespace {

using test::TFrameBuilder;

// A zero wire length stands for the frame's own size, so tests that do not care about it pass
// none.
TDecodedPacket Decode(const std::vector<uint8_t>& f, uint32_t wire = 0) {
  return DecodeFrame(f.data(), f.size(), wire ? wire : static_cast<uint32_t>(f.size()));
}

TEST(DecodeFrame, TcpFrameGivesAddressPortAndByteSumTexts) {
  const auto frame = TFrameBuilder::Tcp()
                         .From("192.168.1.5", 1025)
                         .To("10.0.0.1", 80)
                         .Ttl(128)
                         .SeqBytes({1, 2, 3, 4})
                         .AckBytes({0xFF, 0xFF, 0xFF, 0xFF})
                         .Payload("GET /")
                         .Build();
  const TDecodedPacket p = Decode(frame, 70000);
  EXPECT_EQ(p.Protocol, 6);
  EXPECT_EQ(p.SourceAddress, "192.168.1.5");
  EXPECT_EQ(p.SourcePort, "1025");
  EXPECT_EQ(p.DestAddress, "10.0.0.1");
  EXPECT_EQ(p.DestPort, "80");
  EXPECT_EQ(p.SourcePortNumber, 1025);
  EXPECT_EQ(p.DestPortNumber, 80);
  EXPECT_EQ(p.TTL, 128);
  // Seq and Ack are byte sums, not sequence numbers: 1+2+3+4 = 10 and 4×255 = 1020.
  EXPECT_EQ(p.Seq, 10);
  EXPECT_EQ(p.Ack, 1020);
  // Only 16 bits of the wire length are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(p.WireLength, 70000 - 65536);
  // Content starts one byte into the TCP header and runs to the end of the frame.
  ASSERT_EQ(p.Content.size(), frame.size() - 35);
  // The first content byte is therefore the low byte of the source port: 1025 & 0xFF = 1.
  EXPECT_EQ(static_cast<uint8_t>(p.Content[0]), 1025 & 0xFF);
  EXPECT_TRUE(p.Content.ends_with("GET /"));
  EXPECT_EQ(p.ProtocolName, "");  // looked up only when names are given
}

TEST(DecodeFrame, PortsOnlyForTcpButByteSumsForEveryProtocol) {
  for (const auto& builder : {TFrameBuilder::Udp(), TFrameBuilder::Icmp(),
                              TFrameBuilder::WithProtocol(4), TFrameBuilder::WithProtocol(47)}) {
    const auto frame = TFrameBuilder(builder).SeqBytes({0, 0, 1, 0}).Payload("xxxxxxxx").Build();
    const TDecodedPacket p = Decode(frame);
    EXPECT_EQ(p.SourcePort, "");
    EXPECT_EQ(p.DestPort, "");
    EXPECT_EQ(p.SourcePortNumber, -1);
    // Bytes 38..41: the UDP length/checksum or ICMP id/sequence, summed all the same.
    EXPECT_EQ(p.Seq, frame[38] + frame[39] + frame[40] + frame[41]) << int(p.Protocol);
  }
  // Bytes 42..45 are payload for ICMP, summed as Ack.
  EXPECT_EQ(Decode(TFrameBuilder::Icmp().Payload("\x01\x02\x03\x04").Build()).Ack, 10);
}

TEST(DecodeFrame, PrintableContentDropsControlBytesOnly) {
  // 35 zero bytes put the four content bytes right at the content offset.
  std::vector<uint8_t> frame(35, 0);
  frame.insert(frame.end(), {0x0D, 0x0A, 0x41, 0xE9});
  const TDecodedPacket p = Decode(frame);
  EXPECT_EQ(p.Content, std::string_view("\x0D\x0A\x41\xE9", 4));
  // Only bytes below 0x20 go: CR and LF are dropped, while 'A' and 0xE9 stay. The next line shows
  // that 0x7F and 0xFF stay too, as does a space.
  EXPECT_EQ(p.PrintableContent(), "\x41\xE9");
  EXPECT_EQ(PrintableText(std::string_view("\x00 \x1F\x7F\xFF", 5)), " \x7F\xFF");
}

// Every prefix of a frame, each in a buffer of exactly its size so that a sanitizer build
// catches any read past the captured bytes.
TEST(DecodeFrame, ShortFramesGiveEmptyOrZeroFieldsForBytesNotCaptured) {
  const auto full = TFrameBuilder::Tcp()
                        .From("192.168.1.5", 1025)
                        .To("10.0.0.1", 80)
                        .Ttl(64)
                        .SeqBytes({1, 1, 1, 1})
                        .AckBytes({2, 2, 2, 2})
                        .Build();
  ASSERT_EQ(full.size(), 54u);
  // A null buffer of length 0 still decodes, with an empty source address.
  EXPECT_EQ(DecodeFrame(nullptr, 0, 0).SourceAddress, "");
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::vector<uint8_t> frame(full.begin(), full.begin() + static_cast<long>(n));
    const TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), 60);
    SCOPED_TRACE(n);
    // Each threshold is the last byte a field needs: TTL byte 22, protocol 23, source address
    // 26..29, destination 30..33, source port 34..35, destination port 36..37, Seq 38..41 (1×4 =
    // 4) and Ack 42..45 (2×4 = 8).
    EXPECT_EQ(p.TTL, n > 22 ? 64 : 0);
    EXPECT_EQ(p.Protocol, n > 23 ? 6 : 0);
    EXPECT_EQ(p.HasProtocol(), n > 23);
    EXPECT_EQ(p.SourceAddress, n >= 30 ? "192.168.1.5" : "");
    EXPECT_EQ(p.DestAddress, n >= 34 ? "10.0.0.1" : "");
    EXPECT_EQ(p.HasDestAddress, n >= 34);
    EXPECT_EQ(p.SourcePort, n >= 36 ? "1025" : "");
    EXPECT_EQ(p.DestPort, n >= 38 ? "80" : "");
    EXPECT_EQ(p.Seq, n >= 42 ? 4 : 0);
    EXPECT_EQ(p.Ack, n >= 46 ? 8 : 0);
    EXPECT_EQ(p.Content.size(), n > 35 ? n - 35 : 0);
    // The wire length comes from the argument, whatever the captured size.
    EXPECT_EQ(p.WireLength, 60);
  }
}

TEST(DecodeFrame, HelpersFormatAndSum) {
  const uint8_t a[4] = {0, 255, 10, 7};
  EXPECT_EQ(AddressText(a), "0.255.10.7");
  // 0 + 255 + 10 + 7 = 272.
  EXPECT_EQ(ByteSum(a), 272);
  const uint8_t m[4] = {255, 255, 255, 255};
  EXPECT_EQ(AddressText(m), "255.255.255.255");
  EXPECT_EQ(ByteSum(m), 1020);
}

}  // namespace
}  // namespace tarn
