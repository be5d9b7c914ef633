// Per-frame handling on the worker side and the batches the UI thread takes: IDS log rows in
// set-then-rule order, the traffic rows of the display filter, the counters, and a rule set
// reload racing the worker.
#include "pipeline/PacketPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "capture/Redidiv.h"
#include "support/FrameBuilder.h"
#include "support/PcapFrames.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TFrameBuilder;

TIdsRule AnyTcpRule(const std::string& msg, uint8_t alertMode = 0) {
  TIdsRule r;
  r.Protocol = 6;
  r.Msg = msg;
  r.AlertMode = alertMode;
  return r;
}

TIdsRule NeverRule() {
  TIdsRule r;
  r.Protocol = 250;
  r.Msg = "never";
  return r;
}

struct PipelineFixture : ::testing::Test {
  TCaptureCounters counters;
  TProtocolNames names{"/nonexistent/prtdef32.dll"};
  TPacketPipeline pipeline{counters, names};
  TPipelineBatch batch;

  void Feed(const std::vector<uint8_t>& frame, uint32_t wire = 0) {
    pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                          wire ? wire : static_cast<uint32_t>(frame.size()));
  }
};

TEST_F(PipelineFixture, HitsBecomeRowsInSetThenRuleOrder) {
  TIdsRulesets sets;
  auto& s0 = sets.Add();
  for (int i = 0; i < 3; ++i) s0.Rules.Add(NeverRule());
  s0.Rules.Add(AnyTcpRule("set0 rule3", 3));
  sets.Add().Rules.Add(NeverRule());
  sets.Add().Rules.Add(AnyTcpRule("set2 rule0", 5));
  pipeline.SetRulesets(MakeSnapshot(std::move(sets)));

  Feed(TFrameBuilder::Tcp().From("192.168.1.5").To("10.0.0.1").Build());
  Feed(TFrameBuilder::Udp().Build());  // matches nothing
  pipeline.TakeBatch(batch);

  ASSERT_EQ(batch.LogRows.size(), 2u);
  const TIdsLogRow& a = batch.LogRows[0];
  const TIdsLogRow& b = batch.LogRows[1];
  EXPECT_EQ(std::tie(a.Ruleset, a.Rule, a.AlertMode), std::make_tuple(0, 3, uint8_t{3}));
  EXPECT_EQ(a.MsgText(), "set0 rule3");
  EXPECT_EQ(a.SourceText(), "192.168.1.5");
  EXPECT_EQ(a.DestText(), "10.0.0.1");
  EXPECT_EQ(std::tie(b.Ruleset, b.Rule, b.AlertMode), std::make_tuple(2, 0, uint8_t{5}));
  EXPECT_EQ(b.MsgText(), "set2 rule0");
  EXPECT_EQ(counters.AlertCount, 2u);
  EXPECT_EQ(batch.Frames, 2u);

  pipeline.TakeBatch(batch);
  EXPECT_TRUE(batch.LogRows.empty()) << "a batch is handed over once";
  EXPECT_EQ(batch.Frames, 0u);
}

// A limited batch leaves the newer rows waiting; rows handled meanwhile queue behind them, and
// no row is lost, doubled or reordered.
TEST_F(PipelineFixture, LimitedBatchesKeepTheRestInOrder) {
  TIdsRulesets sets;
  sets.Add().Rules.Add(AnyTcpRule("tcp"));
  pipeline.SetRulesets(MakeSnapshot(std::move(sets)));
  auto feed = [&](int from, int to) {
    for (int port = from; port < to; ++port)
      Feed(TFrameBuilder::Tcp()
               .From("10.0.0.1")
               .To(std::string("10.0.1.") + std::to_string(port))
               .Build());
  };
  std::vector<int> seen;
  std::vector<bool> more;
  auto take = [&](size_t limit) {
    pipeline.TakeBatch(batch, limit);
    for (const TIdsLogRow& row : batch.LogRows) seen.push_back(row.Dest[3]);
    more.push_back(batch.MoreWaiting);
  };
  feed(0, 10);
  take(4);
  take(4);
  feed(10, 13);
  take(4);
  take(100);
  take(4);
  std::vector<int> expected(13);
  for (int i = 0; i < 13; ++i) expected[i] = i;
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(more, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(counters.AlertCount.load(), 13u);
}

// A UI thread that falls behind: the worker keeps at most its bound of rows waiting and counts
// the others as not shown, without a frame for them; once the UI takes the rows, they fit again.
TEST(PacketPipeline, RowsBeyondTheHandOverBoundAreCountedNotShown) {
  TCaptureCounters counters;
  TProtocolNames names{"/nonexistent/prtdef32.dll"};
  TPacketPipeline pipeline(counters, names, nullptr, kMaxMonitorRows, 5);
  TIdsRulesets sets;
  auto& set = sets.Add();
  set.Rules.Add(AnyTcpRule("first"));
  set.Rules.Add(AnyTcpRule("second"));  // two rows a frame: the bound can fall inside a frame
  pipeline.SetRulesets(MakeSnapshot(std::move(sets)));
  auto feed = [&](int from, int to) {
    for (int host = from; host < to; ++host) {
      const auto frame =
          TFrameBuilder::Tcp().From("10.0.0." + std::to_string(host)).To("10.0.1.1").Build();
      pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                            static_cast<uint32_t>(frame.size()));
    }
  };
  std::vector<std::pair<int, int>> seen;  // (host, rule)
  TPipelineBatch batch;
  auto take = [&] {
    pipeline.TakeBatch(batch);
    for (const TIdsLogRow& row : batch.LogRows) seen.emplace_back(row.Source[3], row.Rule);
    return batch.AlertFrames.size();
  };
  feed(1, 6);  // 10 rows, 5 fit
  EXPECT_EQ(counters.RowsNotShown.load(), 5u);
  EXPECT_EQ(counters.AlertCount.load(), 10u);
  EXPECT_EQ(take(), 3u);  // the frames of hosts 1 to 3: host 3 has one row shown
  feed(6, 7);             // room again: the UI took the rows
  EXPECT_EQ(take(), 1u);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {6, 0}, {6, 1}}));
  EXPECT_EQ(counters.RowsNotShown.load(), 5u);
}

TEST_F(PipelineFixture, InternalNetworkIsReadPerFrame) {
  TIdsRulesets sets;
  TIdsRule internal = AnyTcpRule("from inside");
  internal.Source = segInternal;
  sets.Add().Rules.Add(internal);
  pipeline.SetRulesets(MakeSnapshot(std::move(sets)));
  const auto frame = TFrameBuilder::Tcp().From("172.16.0.9").Build();

  pipeline.SetInternalNetwork("192.168.1");
  Feed(frame);
  pipeline.SetInternalNetwork("172.16");
  Feed(frame);
  pipeline.TakeBatch(batch);
  EXPECT_EQ(batch.LogRows.size(), 1u);
}

TEST_F(PipelineFixture, NoRulesetsLoadedMatchesNothing) {
  Feed(TFrameBuilder::Tcp().Build());
  pipeline.TakeBatch(batch);
  EXPECT_TRUE(batch.LogRows.empty());
  EXPECT_EQ(batch.MonitorRows.size(), 1u);
  EXPECT_EQ(counters.PacketCount, 1u);
}

TEST_F(PipelineFixture, MonitorKeepsTheNewestFortyInArrivalOrder) {
  // Ports tell the frames apart: frame i comes from port 1000 + i.
  auto frame = [](int i) {
    return TFrameBuilder::Tcp().From("10.0.0.2", static_cast<uint16_t>(1000 + i)).Build();
  };
  for (int i = 1; i <= 25; ++i) Feed(frame(i));
  pipeline.TakeBatch(batch);
  ASSERT_EQ(batch.MonitorRows.size(), 25u);
  EXPECT_EQ(batch.MonitorRows.front().SourcePort, "1001");

  // 61 more frames between two batches: only the last 40 can still be on screen.
  for (int i = 26; i <= 86; ++i) Feed(frame(i));
  pipeline.TakeBatch(batch);
  ASSERT_EQ(batch.MonitorRows.size(), 40u);
  for (int k = 0; k < 40; ++k)
    EXPECT_EQ(batch.MonitorRows[static_cast<size_t>(k)].SourcePort, std::to_string(1047 + k));
  EXPECT_EQ(batch.Frames, 61u);
}

TEST_F(PipelineFixture, DisplayFilterDecidesRowsAndFilteredCount) {
  const auto fromA = TFrameBuilder::Tcp().From("10.0.0.1").To("10.0.0.9").Build();
  const auto fromB = TFrameBuilder::Udp().From("10.0.0.2").To("10.0.0.9").Build();
  struct Case {
    TDisplayFilter filter;
    size_t rows;
    uint64_t filtered;
  };
  const Case cases[] = {
      {{fmNone, "", -1}, 2, 0},
      {{fmNoFilter, "10.0.0.1", -1}, 2, 0},
      {{fmSourceAddress, "", -1}, 2, 2},  // empty text shows and counts every frame
      {{fmAddress, "10.0.0.1", -1}, 1, 1},
      {{fmPort, "80", -1}, 1, 1},
      {{fmProtocol, "", 17}, 1, 1},
      {{fmProtocol, "10.0.0.1", 17}, 1, 1},
      {{fmProtocol, "x", -1}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.filter.Mode));
    counters.Clear();
    pipeline.SetDisplayFilter(c.filter);
    Feed(fromA);
    Feed(fromB);
    pipeline.TakeBatch(batch);
    EXPECT_EQ(batch.MonitorRows.size(), c.rows);
    EXPECT_EQ(counters.FilteredCount, c.filtered);
    EXPECT_EQ(counters.PacketCount, 2u) << "the filter never hides a frame from the counters";
  }
}

// The traffic rows of real captures under each kind of display filter, on one match thread and
// on three: every batch holds the last 40 frames shown since the batch before, with their texts,
// exactly as when each frame is decoded with its texts and filtered on its own.
TEST(PipelineMonitor, RowsOfSharedCapturesAreTheLastShownFramesWithTheirTexts) {
  const TProtocolNames names{"/nonexistent/prtdef32.dll"};
  int captures = 0;
  for (const char* name : {"lan_mix_windows.pcap", "http_dns_ethereal.pcap", "nmap_80_all.pcap",
                           "decode_too_small.pcap"}) {
    const std::string path = std::string(TARN_SHARED_TESTDATA) + "/pcap/" + name;
    if (!std::filesystem::exists(path)) continue;
    ++captures;
    const std::vector<test::TPcapFrame> frames = test::ReadPcapFrames(path);
    ASSERT_FALSE(frames.empty()) << name;
    for (const TDetectionMode mode : {TDetectionMode::Classic, TDetectionMode::Snort}) {
      auto decode = [mode](const test::TPcapFrame& f) {
        return DecodeFrame(mode, f.Bytes.data(), f.Bytes.size(), f.WireLength);
      };
      // Filter values taken from a frame halfway through, and from its TCP peer if it has one.
      const TDecodedPacket middle = decode(frames[frames.size() / 2]);
      const std::vector<TDisplayFilter> filters = {
          {fmNone, "", -1},
          {fmAddress, middle.SourceAddress, -1},
          {fmDestAddress, middle.DestAddress, -1},
          {fmPort, middle.DestPort.empty() ? "80" : middle.DestPort, -1},
          {fmSourcePort, middle.SourcePort.empty() ? "80" : middle.SourcePort, -1},
          {fmProtocol, "", 17},
      };
      for (const TDisplayFilter& filter : filters) {
        for (const unsigned threads : {1u, 3u}) {
          SCOPED_TRACE(std::string(name) + (mode == TDetectionMode::Snort ? " snort" : " classic") +
                       " filter " + std::to_string(filter.Mode) + " '" + filter.Text +
                       "' threads " + std::to_string(threads));
          TCaptureCounters counters;
          TPacketPipeline pipeline{counters, names};
          pipeline.SetRulesets(MakeSnapshot({}, mode));
          pipeline.SetMatchThreads(threads);
          pipeline.SetFrameTimes(true);
          pipeline.SetDisplayFilter(filter);
          std::vector<TMonitorRow> expected;
          uint64_t shown = 0;
          TPipelineBatch batch;
          for (size_t i = 0; i < frames.size(); ++i) {
            const test::TPcapFrame& f = frames[i];
            pipeline.HandlePacket(f.Bytes.data(), static_cast<uint32_t>(f.Bytes.size()),
                                  f.WireLength, f.Seconds, f.Microseconds);
            const TDecodedPacket p = decode(f);
            if (DisplayFilterShows(filter, {p.SourceAddress, p.DestAddress, p.SourcePort,
                                            p.DestPort, p.Protocol})) {
              expected.push_back(MakeMonitorRow(p, static_cast<std::time_t>(f.Seconds), names));
              ++shown;
            }
            if (i % 997 != 996 && i + 1 != frames.size()) continue;
            pipeline.ReadDone(1, true);
            pipeline.TakeBatch(batch);
            const size_t first = expected.size() > 40 ? expected.size() - 40 : 0;
            ASSERT_EQ(batch.MonitorRows.size(), expected.size() - first) << "frame " << i;
            for (size_t k = 0; k < batch.MonitorRows.size(); ++k)
              for (int c = 0; c < kMonitorColumnCount; ++c)
                ASSERT_EQ(batch.MonitorRows[k].Column(c), expected[first + k].Column(c))
                    << "frame " << i << " row " << k << " column " << c;
            expected.clear();
          }
          EXPECT_EQ(counters.PacketCount.load(), frames.size());
          EXPECT_EQ(counters.FilteredCount.load(), CountsAsFiltered(filter) ? shown : 0);
        }
      }
    }
  }
  if (captures == 0) GTEST_SKIP() << "shared test captures not available (TARN_SHARED_TESTDATA)";
}

TEST_F(PipelineFixture, MonitorRowsCarryTheFrameFields) {
  const std::string payload = "GET /\r\n";
  Feed(TFrameBuilder::Tcp()
           .From("192.168.1.5", 1025)
           .To("10.0.0.1", 80)
           .Ttl(57)
           .SeqBytes({1, 2, 3, 4})
           .Payload(payload)
           .Build());
  pipeline.TakeBatch(batch);
  ASSERT_EQ(batch.MonitorRows.size(), 1u);
  const TMonitorRow& r = batch.MonitorRows[0];
  EXPECT_EQ(r.Protocol, "6");
  EXPECT_EQ(r.SourcePort, "1025");
  EXPECT_EQ(r.DestAddress, "10.0.0.1");
  EXPECT_EQ(r.TTL, "57");
  EXPECT_EQ(r.Seq, "10");
  EXPECT_NE(r.Content.find("GET /"), std::string::npos);
  EXPECT_EQ(r.Content.find('\r'), std::string::npos) << "control bytes are not shown";
}

TEST_F(PipelineFixture, CountsPacketsAndFullWireLength) {
  const auto frame = TFrameBuilder::Tcp().Build();
  for (int i = 0; i < 3; ++i) Feed(frame, 1500);
  Feed(frame, 65550);  // an offloaded loopback segment, longer than 16 bits can hold
  EXPECT_EQ(counters.PacketCount, 4u);
  EXPECT_EQ(counters.ByteCount, 3u * 1500u + 65550u);
}

TEST(PacketPipeline, NotesFramesHandledWhileStopping) {
  TCaptureCounters counters;
  TProtocolNames names{"/nonexistent/prtdef32.dll"};
  std::atomic<TCaptureState> state{TCaptureState::Running};
  TPacketPipeline pipeline(counters, names, &state);
  const auto frame = TFrameBuilder::Tcp().Build();
  TPipelineBatch batch;

  pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()), 60);
  pipeline.TakeBatch(batch);
  EXPECT_FALSE(batch.HandledWhileStopped);

  pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()), 60);
  state = TCaptureState::Stopped;
  pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()), 60);
  pipeline.TakeBatch(batch);
  EXPECT_TRUE(batch.HandledWhileStopped);
  EXPECT_EQ(batch.Frames, 2u);

  pipeline.TakeBatch(batch);
  EXPECT_FALSE(batch.HandledWhileStopped);
}

// A reload swaps whole snapshots while the worker runs: every frame must see either the old or
// the new rule sets, never a mixture, and no row may get lost. Run under ThreadSanitizer too.
using PipelineConcurrency = PipelineFixture;

TEST_F(PipelineConcurrency, ReloadDuringCaptureNeverMixesSnapshots) {
  auto one = [] {
    TIdsRulesets sets;
    sets.Add().Rules.Add(AnyTcpRule("A"));
    return MakeSnapshot(std::move(sets));
  };
  auto two = [] {
    TIdsRulesets sets;
    sets.Add().Rules.Add(AnyTcpRule("B0"));
    sets.Add().Rules.Add(AnyTcpRule("B1"));
    return MakeSnapshot(std::move(sets));
  };
  // Built once: a reload publishes a whole new snapshot, and alternating two prepared ones keeps
  // the UI side fast enough to race the worker on a loaded machine.
  const auto snapshotOne = one();
  const auto snapshotTwo = two();
  pipeline.SetRulesets(snapshotOne);
  const auto frame = TFrameBuilder::Tcp().Build();
  // The worker goes on until the UI thread has reloaded often enough, however the two threads
  // are scheduled, but never without bound: a starved UI thread must not let the rows grow
  // until memory runs out.
  constexpr uint64_t kMinFrames = 20000;
  constexpr uint64_t kMaxFrames = 1000000;
  constexpr int kMinReloads = 200;

  std::atomic<bool> done{false};
  std::atomic<int> reloads{0};
  uint64_t fed = 0;
  std::thread worker([&] {
    while ((fed < kMinFrames || reloads < kMinReloads) && fed < kMaxFrames) {
      Feed(frame);
      ++fed;
    }
    done = true;
  });
  std::vector<TIdsLogRow> rows;
  while (!done) {
    pipeline.SetRulesets(++reloads % 2 ? snapshotTwo : snapshotOne);
    pipeline.SetInternalNetwork(reloads % 2 ? "10." : "192.168.1");
    pipeline.SetDisplayFilter({reloads % 8, "10.0.0.1", 6});
    pipeline.TakeBatch(batch);
    for (auto& r : batch.LogRows) rows.push_back(std::move(r));
  }
  worker.join();
  pipeline.TakeBatch(batch);
  for (auto& r : batch.LogRows) rows.push_back(std::move(r));

  EXPECT_EQ(rows.size(), counters.AlertCount.load());
  EXPECT_EQ(counters.PacketCount, fed);
  size_t frames = 0;
  for (size_t i = 0; i < rows.size(); ++i, ++frames) {
    if (rows[i].MsgText() == "A") continue;
    ASSERT_EQ(rows[i].MsgText(), "B0") << "row " << i;
    ASSERT_LT(i + 1, rows.size());
    ASSERT_EQ(rows[i + 1].MsgText(), "B1") << "row " << i + 1;
    ++i;
  }
  EXPECT_EQ(frames, fed);
}

// The capture object's worker replays a capture file into the pipeline while this thread
// reloads the rule sets and takes batches, as the window does.
TEST_F(PipelineConcurrency, CaptureFileThroughCaptureObjectWhileReloading) {
  test::TTempDir dir;
  test::TPcapWriter writer(dir.File("replay.pcap"));
  constexpr uint64_t kFrames = 5000;
  for (uint64_t i = 0; i < kFrames; ++i)
    writer.Add(i % 2 ? TFrameBuilder::Udp().Build() : TFrameBuilder::Tcp().Build());
  auto snapshot = [] {
    TIdsRulesets sets;
    sets.Add().Rules.Add(AnyTcpRule("tcp"));
    return MakeSnapshot(std::move(sets));
  };
  pipeline.SetRulesets(snapshot());

  Tzniffer capture(CaptureFileBackend(dir.File("replay.pcap")));
  capture.OnPacket = [this](const uint8_t* f, uint32_t c, uint32_t w) {
    pipeline.HandlePacket(f, c, w);
  };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  std::vector<TIdsLogRow> rows;
  do {
    pipeline.SetRulesets(snapshot());
    pipeline.TakeBatch(batch);
    for (auto& r : batch.LogRows) rows.push_back(std::move(r));
  } while (counters.PacketCount < kFrames);
  capture.Deactivate(message);
  pipeline.TakeBatch(batch);
  for (auto& r : batch.LogRows) rows.push_back(std::move(r));

  EXPECT_EQ(rows.size(), kFrames / 2);
  EXPECT_EQ(counters.AlertCount, kFrames / 2);
}

}  // namespace
}  // namespace tarn
