#include "logs/IdsLogRow.h"

#include <gtest/gtest.h>

#include "support/FrameBuilder.h"
#include "support/TimeZone.h"

namespace tarn {
namespace {

using test::TTimeZone;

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
  EXPECT_EQ(*snap->MessageOf(5, 0), "");
  const std::weak_ptr<const TRulesetSnapshot> gone = snap;
  const TIdsLogRow kept = row;
  snap.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(kept.MsgText(), "shared text");
}

TEST(IdsLogRow, TimeIsLocalAndAddressesOfShortFramesAreEmpty) {
  const auto snap = MakeSnapshot(TwoSets());
  const auto frame = test::TFrameBuilder::Tcp().Truncated(31);
  const TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), 60);
  const TTimeZone tokyo("JST-9");
  const TIdsLogRow row = MakeIdsLogRow(*snap, {0, 0}, p, 1769915045);
  EXPECT_EQ(row.DateText(), "01.02.2026");
  EXPECT_EQ(row.TimeText(), "12:04:05");
  EXPECT_EQ(row.SourceText(), "192.168.1.5");
  EXPECT_EQ(row.DestText(), "");
  const TTimeZone samoa("SST11");
  EXPECT_EQ(row.DateText(), "31.01.2026");
  EXPECT_EQ(row.TimeText(), "16:04:05");
}

}  // namespace
}  // namespace tarn
