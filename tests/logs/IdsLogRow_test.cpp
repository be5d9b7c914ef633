/*
 * Builds IDS log rows from a ruleset snapshot, a decoded frame, a hit position and a time, then
 * checks the row's text accessors: local date and time, addresses, message, set and rule numbers.
 * The message is a string shared with the snapshot, and a row keeps it valid after the snapshot is
 * gone. IPv6 frames decoded in snort mode give rows both addresses, which copies, moves and
 * assignments keep; IPv4 frames do not set the IPv6 flag. Date and time text follow the time zone
 * in force when the text is asked for, not the zone in force when the row was made.
 */
#include "logs/IdsLogRow.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/FrameBuilder.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

using test::TTimeZone;

// Set 1 has rules 0 and 2 with equal text and rule 1 with other text, with alert modes 3, 4 and 5,
// so a hit at {1, 2} gives "shared text" and mode 5.
TIdsRulesets TwoSets() {
  TIdsRulesets sets;
  sets.Add().Rules.Add().Msg = "temporary";
  TIdsRuleset& second = sets.Add();
  for (int i = 0; i < 3; ++i) {
    TIdsRule& r = second.Rules.Add();
    r.Msg = i == 1 ? "other" : "shared text";
    r.AlertMode = static_cast<uint8_t>(i + 3);
  }
  return sets;
}

TEST(IdsLogRow, CarriesHitPositionsAddressesAndTheSharedMessage) {
  auto snap = MakeSnapshot(TwoSets());
  const auto frame = test::TFrameBuilder::Tcp().From("192.168.1.5").To("10.0.0.1").Build();
  const TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), 60);
  const TTimeZone utc("UTC0");
  // 2026-02-01 03:04:05 UTC
  const TIdsLogRow row = MakeIdsLogRow(*snap, {1, 2}, p, 1769915045);
  EXPECT_EQ(row.DateText(), "01.02.2026");
  EXPECT_EQ(row.TimeText(), "03:04:05");
  EXPECT_EQ(row.SourceText(), "192.168.1.5");
  EXPECT_EQ(row.DestText(), "10.0.0.1");
  EXPECT_EQ(row.MsgText(), "shared text");
  EXPECT_EQ(row.RulesetText(), "1");
  EXPECT_EQ(row.RuleText(), "2");
  EXPECT_EQ(row.AlertMode, 5);
  // Equal messages share one string with the snapshot; the row keeps it alive on its own.
  EXPECT_EQ(row.Msg.get(), snap->MessageOf(1, 0).get());
  EXPECT_NE(row.Msg.get(), snap->MessageOf(1, 1).get());
  EXPECT_EQ(*snap->MessageOf(0, 0), "temporary");
  // A set past the end gives an empty message rather than a null one.
  EXPECT_EQ(*snap->MessageOf(5, 0), "");
  const std::weak_ptr<const TRulesetSnapshot> gone = snap;
  const TIdsLogRow kept = row;
  snap.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(kept.MsgText(), "shared text");
}

// A frame read as IPv6 gives its row both addresses; copies share them and outlive the row they
// came from, and the row stays one cache line wide.
TEST(IdsLogRow, KeepsTheAddressesOfIpv6Frames) {
  static_assert(sizeof(TIdsLogRow) <= 64, "eight rows to a block of the log's deque");
  auto snap = MakeSnapshot(TwoSets(), TDetectionMode::Snort);
  const auto frame = test::TFrameBuilder::Udp().Ipv6("2001:db8::5", "fe80::1").Vlan(3).Build();
  const TDecodedPacket p = DecodeFrameSnortRaw(frame.data(), frame.size(), 0);
  std::vector<TIdsLogRow> copies;
  {
    TIdsLogRow row = MakeIdsLogRow(*snap, {1, 0}, p, 0);
    EXPECT_TRUE(row.Ipv6);
    // Three copies and a moved-to row, all checked after the original leaves scope, show the
    // addresses do not depend on the row they came from.
    copies.assign(3, row);
    TIdsLogRow moved = std::move(row);
    copies.push_back(moved);
  }
  for (const TIdsLogRow& row : copies) {
    EXPECT_EQ(row.SourceText(), "2001:db8::5");
    EXPECT_EQ(row.DestText(), "fe80::1");
  }
  copies[0] = copies[1];
  // Assigning a default row clears the IPv6 addresses.
  copies[1] = TIdsLogRow();
  EXPECT_FALSE(copies[1].Ipv6);
  EXPECT_EQ(copies[0].DestText(), "fe80::1");
  // An IPv4 frame in the same mode keeps its addresses in the row itself.
  const auto v4 = test::TFrameBuilder::Tcp().From("192.168.1.5").To("10.0.0.1").Build();
  const TIdsLogRow plain =
      MakeIdsLogRow(*snap, {1, 0}, DecodeFrameSnortRaw(v4.data(), v4.size(), 0), 0);
  EXPECT_FALSE(plain.Ipv6);
  EXPECT_EQ(plain.DestText(), "10.0.0.1");
}

TEST(IdsLogRow, TimeIsLocalAndAddressesOfShortFramesAreEmpty) {
  const auto snap = MakeSnapshot(TwoSets());
  // The frame is cut at 31 bytes, which keeps the source address whole but not the destination, so
  // only the destination text is empty.
  const auto frame = test::TFrameBuilder::Tcp().Truncated(31);
  const TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), 60);
  const TTimeZone tokyo("JST-9");
  const TIdsLogRow row = MakeIdsLogRow(*snap, {0, 0}, p, 1769915045);
  EXPECT_EQ(row.DateText(), "01.02.2026");
  // The zone is nine hours ahead of UTC: 03:04:05 UTC becomes 12:04:05 on the same day.
  EXPECT_EQ(row.TimeText(), "12:04:05");
  EXPECT_EQ(row.SourceText(), "192.168.1.5");
  EXPECT_EQ(row.DestText(), "");
  const TTimeZone samoa("SST11");
  // The same row read under a zone eleven hours behind UTC gives 16:04:05 on the day before.
  EXPECT_EQ(row.DateText(), "31.01.2026");
  EXPECT_EQ(row.TimeText(), "16:04:05");
}

}  // namespace
}  // namespace tarn
