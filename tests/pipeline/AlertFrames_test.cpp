// The frames behind IDS log rows: handed from the worker with the rows, each frame once however
// many rows it raised, kept in a store bounded by bytes, and saved as a pcap file whose frames
// are those of the original capture, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "base/FileErrors.h"
#include "logs/IdsLogExport.h"
#include "pipeline/PacketPipeline.h"
#include "support/FrameBuilder.h"
#include "support/PcapFrames.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TFrameBuilder;

std::shared_ptr<const TRulesetSnapshot> TwoRulesOnEveryTcpFrame() {
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  set.Rulesetname = "both";
  for (const char* msg : {"tcp one", "tcp two"}) {
    TIdsRule& r = set.Rules.Add();
    r.Protocol = 6;
    r.Msg = msg;
  }
  return MakeSnapshot(std::move(sets));
}

struct AlertFramesFixture : ::testing::Test {
  TCaptureCounters counters;
  TProtocolNames names{"/nonexistent/prtdef32.dll"};
  TPacketPipeline pipeline{counters, names};
  TPipelineBatch batch;
  TIdsLog log;
  TAlertFrameStore store;

  void Feed(const std::vector<uint8_t>& frame, uint32_t wire, int64_t seconds, int32_t micros) {
    pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()), wire, seconds, micros);
  }
  void Drain() {
    pipeline.TakeBatch(batch);
    for (TAlertFrame& f : batch.AlertFrames) store.Add(std::move(f));
    log.Append(batch.LogRows, batch.Stamps);
  }
};

TEST_F(AlertFramesFixture, OneFrameWithTwoHitsIsHandedOverOnceWithItsCaptureTime) {
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  const auto tcp = TFrameBuilder::Tcp().Payload("hello").Build();
  Feed(tcp, 1514, 1700000000, 123456);
  Feed(TFrameBuilder::Udp().Build(), 60, 1700000001, 0);  // no hit: no frame
  pipeline.TakeBatch(batch);
  ASSERT_EQ(batch.LogRows.size(), 2u);
  ASSERT_EQ(batch.AlertFrames.size(), 1u);
  const TAlertFrame& f = batch.AlertFrames[0];
  EXPECT_NE(f.Id, 0u);
  EXPECT_EQ(batch.LogRows[0].FrameId, f.Id);
  EXPECT_EQ(batch.LogRows[1].FrameId, f.Id);
  EXPECT_EQ(f.Bytes, std::string(tcp.begin(), tcp.end()));
  EXPECT_EQ(f.WireLength, 1514u);
  EXPECT_EQ(f.Seconds, 1700000000);
  EXPECT_EQ(f.Microseconds, 123456);
  // The rows point into the stamps handed over with them: the rule as it was at the hit.
  ASSERT_EQ(batch.Stamps.size(), 1u);
  ASSERT_NE(batch.LogRows[1].Stamp, nullptr);
  EXPECT_EQ(*batch.LogRows[1].Stamp->SetName, "both");
  EXPECT_EQ(batch.LogRows[1].Stamp, batch.Stamps[0]->Of(0, 1));
}

// A flood taken a few rows per tick: rows that wait still come with the stamps they point into,
// also after the log that held them was cleared and the rule sets reloaded.
TEST_F(AlertFramesFixture, RowsTakenInPartsComeWithTheirStamps) {
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  Feed(TFrameBuilder::Tcp().Build(), 60, 1, 0);
  pipeline.SetRulesets(MakeSnapshot(TIdsRulesets()));
  pipeline.TakeBatch(batch, 1);
  ASSERT_EQ(batch.LogRows.size(), 1u);
  EXPECT_TRUE(batch.MoreWaiting);
  ASSERT_EQ(batch.AlertFrames.size(), 1u);
  log.Append(batch.LogRows, batch.Stamps);
  log.Clear();
  pipeline.TakeBatch(batch, 1);
  ASSERT_EQ(batch.LogRows.size(), 1u);
  ASSERT_EQ(batch.Stamps.size(), 1u);
  EXPECT_EQ(batch.LogRows[0].Stamp, batch.Stamps[0]->Of(0, 1));
  EXPECT_TRUE(batch.AlertFrames.empty());  // the frame came with the first part
  pipeline.TakeBatch(batch, 1);
  EXPECT_TRUE(batch.Stamps.empty());
}

// A flood taken a few rows per batch: each frame comes once, in order, with the batch of the
// first row that names it, and a batch never carries the frames of rows still waiting.
TEST_F(AlertFramesFixture, FramesComeWithTheirRowsInLimitedBatches) {
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  const auto tcp = TFrameBuilder::Tcp().Build();
  std::set<uint32_t> received;
  std::vector<uint32_t> order;
  size_t rows = 0;
  auto take = [&](size_t limit) {
    pipeline.TakeBatch(batch, limit);
    for (const TAlertFrame& f : batch.AlertFrames) {
      EXPECT_TRUE(received.insert(f.Id).second) << "frame " << f.Id << " handed over twice";
      order.push_back(f.Id);
    }
    for (const TIdsLogRow& row : batch.LogRows)
      EXPECT_TRUE(received.count(row.FrameId)) << "row before its frame " << row.FrameId;
    // Two rows a frame: a part of n rows names at most n / 2 + 1 frames.
    if (!batch.LogRows.empty()) {
      EXPECT_LE(batch.AlertFrames.size(), batch.LogRows.size() / 2 + 1);
    }
    rows += batch.LogRows.size();
  };
  for (int i = 0; i < 5; ++i) Feed(tcp, 60, i, 0);
  take(3);
  take(3);
  for (int i = 5; i < 9; ++i) Feed(tcp, 60, i, 0);
  do {
    take(3);
  } while (batch.MoreWaiting);
  EXPECT_EQ(rows, 18u);
  ASSERT_EQ(order.size(), 9u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(AlertFramesFixture, WithoutRoomNoFrameIsCopiedAndRowsStillCome) {
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  pipeline.SetAlertFrameLimit(0);
  Feed(TFrameBuilder::Tcp().Build(), 60, 1, 0);
  pipeline.TakeBatch(batch);
  EXPECT_EQ(batch.LogRows.size(), 2u);
  EXPECT_TRUE(batch.AlertFrames.empty());
  EXPECT_EQ(batch.LogRows[0].FrameId, 0u);
}

// A UI thread that does not drain never lets more than a quarter of the limit wait, on top of
// what its store holds: the newest frames stay, and with a limit of one frame that one.
TEST_F(AlertFramesFixture, FramesWaitingForTheUiKeepToAQuarterOfTheLimit) {
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  const auto frame = TFrameBuilder::Tcp().Payload(std::string(900, 'x')).Build();
  TAlertFrame probe;
  probe.Bytes.assign(frame.begin(), frame.end());
  const uint64_t cost = TAlertFrameStore::Cost(probe);
  const struct {
    uint64_t Limit;
    size_t Waiting;
  } cases[] = {{12 * cost, 3}, {13 * cost, 3}, {cost, 1}, {4 * cost - 1, 1}};
  int second = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit / cost);
    pipeline.SetAlertFrameLimit(c.Limit);
    for (int i = 0; i < 10; ++i) Feed(frame, 0, ++second, 0);
    pipeline.TakeBatch(batch);
    EXPECT_EQ(batch.LogRows.size(), 20u);
    ASSERT_EQ(batch.AlertFrames.size(), c.Waiting);
    EXPECT_EQ(batch.AlertFrames.back().Id, batch.LogRows.back().FrameId);
    EXPECT_EQ(batch.AlertFrames.front().Seconds, second + 1 - static_cast<int>(c.Waiting));
  }
}

// Every frame of a real capture replayed through the pipeline in small batches: the saved file
// holds exactly the alerted frames of the original, once each, with their times and lengths.
TEST_F(AlertFramesFixture, SavedFramesOfAReplayedCaptureAreTheOriginalFrames) {
  const std::filesystem::path capture =
      std::filesystem::path(TARN_SHARED_TESTDATA) / "pcap" / "http_dns_ethereal.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << "no shared test capture " << capture;
  pipeline.SetRulesets(TwoRulesOnEveryTcpFrame());
  const std::vector<test::TPcapFrame> original = test::ReadPcapFrames(capture.string());
  std::vector<const test::TPcapFrame*> alerted;
  for (size_t i = 0; i < original.size(); ++i) {
    const test::TPcapFrame& f = original[i];
    Feed(f.Bytes, f.WireLength, f.Seconds, f.Microseconds);
    if (f.Bytes.size() > 23 && f.Bytes[23] == 6) alerted.push_back(&f);
    if (i % 7 == 0) Drain();
  }
  Drain();
  ASSERT_GT(alerted.size(), 10u);
  ASSERT_EQ(log.Count(), 2 * alerted.size());

  test::TTempDir dir;
  std::vector<size_t> rows(log.Count());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  const TFrameSaveResult result = SaveAlertFrames(dir.File("alerts.pcap"), log, store, rows);
  EXPECT_EQ(result.Frames, alerted.size());
  EXPECT_TRUE(result.RowsWithout.empty());
  const std::vector<test::TPcapFrame> saved = test::ReadPcapFrames(dir.File("alerts.pcap"));
  ASSERT_EQ(saved.size(), alerted.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(saved[i].Bytes, alerted[i]->Bytes);
    EXPECT_EQ(saved[i].WireLength, alerted[i]->WireLength);
    EXPECT_EQ(saved[i].Seconds, alerted[i]->Seconds);
    EXPECT_EQ(saved[i].Microseconds, alerted[i]->Microseconds);
  }

  // With the oldest frames evicted, their rows are counted and named, the rest still saved.
  const TAlertFrame* last = store.Find(log.At(log.Count() - 1).FrameId);
  const TAlertFrame* before = store.Find(log.At(log.Count() - 3).FrameId);
  ASSERT_TRUE(last && before && last != before);
  store.SetLimit(TAlertFrameStore::Cost(*last) + TAlertFrameStore::Cost(*before));
  const TFrameSaveResult partial = SaveAlertFrames(dir.File("last.pcap"), log, store, rows);
  EXPECT_EQ(partial.Frames, 2u);
  EXPECT_EQ(partial.RowsWithout.size(), log.Count() - 4);
  EXPECT_EQ(partial.RowsWithout.front(), 0u);
  const std::string summary = FrameSaveSummary(partial, "last.pcap");
  EXPECT_NE(summary.find("2 frames saved to last.pcap."), std::string::npos) << summary;
  EXPECT_NE(summary.find(std::to_string(log.Count() - 4) + " rows have no stored frame"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("rows 1, 2, 3,"), std::string::npos) << summary;
}

}  // namespace
}  // namespace tarn
