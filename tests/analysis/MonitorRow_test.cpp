/*
 * Checks that MakeMonitorRow turns a decoded frame into its ten text columns. The protocol name
 * comes from a names file written to a temporary folder, and the time zone is set so the timestamp
 * text is fixed. Frames without ports, or cut before the IP header is complete, show the fallbacks
 * for those columns.
 */
#include "analysis/MonitorRow.h"

#include <gtest/gtest.h>

#include "analysis/ProtocolNames.h"
#include "support/FrameBuilder.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

TEST(MonitorRow, TenColumnsFromTheDecodedFrame) {
  test::TTempDir dir;
  // The names file maps only protocol 6, so the UDP row below falls back to the number.
  const TProtocolNames names(dir.Write(kProtocolNamesFile, "[prot]\n6=TCP\n"), 0ms);
  const test::TTimeZone utc("UTC0");
  const auto frame = test::TFrameBuilder::Tcp()
                         .From("192.168.1.5", 1025)
                         .To("10.0.0.1", 80)
                         .Ttl(57)
                         .SeqBytes({1, 2, 3, 4})
                         .AckBytes({0, 0, 0, 9})
                         .Payload("GET /\r\n")
                         .Build();
  const TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), 99);
  const TMonitorRow row = MakeMonitorRow(p, 1769915045, names);
  // The Seq column "10" is the byte sum 1+2+3+4, and the Ack column "9" is 0+0+0+9.
  const std::string expected[kMonitorColumnCount] = {
      "01.02.2026  03:04:05", "TCP", "192.168.1.5", "1025", "10.0.0.1", "80", "57", "10", "9",
      p.PrintableContent()};
  for (int i = 0; i < kMonitorColumnCount; ++i)
    EXPECT_EQ(row.Column(i), expected[i]) << kMonitorColumnCaptions[static_cast<size_t>(i)];
  EXPECT_TRUE(row.Content.ends_with("GET /"));
  EXPECT_EQ(row.ProtocolNumber, 6);

  const auto udp = test::TFrameBuilder::Udp().Build();
  const TMonitorRow u = MakeMonitorRow(DecodeFrame(udp.data(), udp.size(), 0), 0, names);
  // With no name entry for 17, the protocol column holds the number as text, and the UDP port
  // columns stay empty.
  EXPECT_EQ(u.Protocol, "17");
  EXPECT_EQ(u.SourcePort, "");
  EXPECT_EQ(u.DestPort, "");

  const auto runt = test::TFrameBuilder::Tcp().Truncated(20);
  const TMonitorRow r = MakeMonitorRow(DecodeFrame(runt.data(), runt.size(), 0), 0, names);
  // After a 20-byte cut, the address columns are empty and the TTL column reads "0".
  EXPECT_EQ(r.Protocol, "");  // the protocol byte was not captured
  EXPECT_EQ(r.SourceAddress, "");
  EXPECT_EQ(r.TTL, "0");
}

}  // namespace
}  // namespace tarn
