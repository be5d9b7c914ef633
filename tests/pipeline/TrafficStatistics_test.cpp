// The counts of the statistics window and `tarn scan --stats`: the space-saving address table
// (exact while the addresses fit, its error bounds past that), the series by second (a sliding
// window and a whole run that widens its buckets), publication to a reader, and every shared
// capture replayed through the real pipeline against the rows `tarn scan --read` writes.
#include "pipeline/TrafficStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "analysis/ProtocolNames.h"
#include "pipeline/PacketPipeline.h"
#include "pipeline/StatisticsJson.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "support/FrameBuilder.h"
#include "support/PcapFrames.h"
#include "support/SharedRulesHome.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

TStatAddress V4(uint32_t n) {
  TStatAddress a;
  a.Family = 4;
  a.Bytes[0] = static_cast<uint8_t>(n >> 24);
  a.Bytes[1] = static_cast<uint8_t>(n >> 16);
  a.Bytes[2] = static_cast<uint8_t>(n >> 8);
  a.Bytes[3] = static_cast<uint8_t>(n);
  return a;
}

// Skewed streams of addresses with weights, against exact counts.
TEST(TopAddresses, ExactWhileTheAddressesFitAndBoundedPastThat) {
  const struct {
    size_t Capacity;
    uint32_t Distinct;
    int Adds;
  } cases[] = {{8, 8, 2000}, {64, 50, 20000}, {16, 400, 20000}, {128, 5000, 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "capacity " << c.Capacity << ", " << c.Distinct << " addresses");
    std::mt19937 random(c.Capacity * 31 + c.Distinct);
    // A few heavy addresses and a long tail, as alerts are spread.
    std::geometric_distribution<uint32_t> pick(4.0 / c.Distinct);
    std::uniform_int_distribution<uint64_t> weight(1, 3);
    TTopAddresses top(c.Capacity);
    std::map<uint32_t, uint64_t> truth;
    uint64_t total = 0;
    for (int i = 0; i < c.Adds; ++i) {
      const uint32_t n = pick(random) % c.Distinct;
      const uint64_t w = weight(random);
      top.Add(V4(0x0A000000 + n * 7919), w);
      truth[0x0A000000 + n * 7919] += w;
      total += w;
    }
    const auto all = top.Top(c.Capacity);
    ASSERT_EQ(all.size(), std::min<size_t>(c.Capacity, truth.size()));
    uint64_t sum = 0;
    for (const auto& e : all) {
      const uint32_t n = (uint32_t{e.Address.Bytes[0]} << 24) | (e.Address.Bytes[1] << 16) |
                         (e.Address.Bytes[2] << 8) | e.Address.Bytes[3];
      const uint64_t real = truth.count(n) ? truth.at(n) : 0;
      EXPECT_GE(e.Count, real) << e.Address.Text();
      EXPECT_LE(e.Count - e.Error, real) << e.Address.Text();
      sum += e.Count;
    }
    // Space saving hands every weight to some entry: none is lost or counted twice.
    EXPECT_EQ(sum, total);
    if (truth.size() <= c.Capacity) {
      EXPECT_TRUE(top.Exact());
      std::vector<std::pair<uint64_t, uint32_t>> want;
      for (const auto& [n, w] : truth) want.emplace_back(w, n);
      std::sort(want.begin(), want.end(), [](auto& a, auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
      for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].Count, want[i].first);
        EXPECT_EQ(all[i].Address, V4(want[i].second));
        EXPECT_EQ(all[i].Error, 0u);
      }
    } else {
      EXPECT_FALSE(top.Exact());
      // Every address heavier than total / capacity is guaranteed a place.
      for (const auto& [n, w] : truth) {
        if (w <= total / c.Capacity) continue;
        EXPECT_TRUE(
            std::any_of(all.begin(), all.end(), [&](const auto& e) { return e.Address == V4(n); }))
            << V4(n).Text() << " with " << w;
      }
    }
  }
}

TEST(TopAddresses, KeepsFamiliesApartAndClears) {
  TTopAddresses top(4);
  TStatAddress none;
  TStatAddress v6;
  v6.Family = 6;
  v6.Bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  TStatAddress v4 = V4(0x20010db8);  // the same first bytes as the IPv6 address
  top.Add(v6, 3);
  top.Add(v4, 2);
  top.Add(none, 1);
  const auto all = top.Top(10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Address.Text(), "2001:db8::1");
  EXPECT_EQ(all[1].Address.Text(), "32.1.13.184");
  EXPECT_EQ(all[2].Address.Text(), "");
  top.Clear();
  EXPECT_TRUE(top.Top(10).empty());
  top.Add(v4, 1);
  EXPECT_EQ(top.Top(10).at(0).Count, 1u);
}

// Frames at the given seconds; the series as (first second, width, frames per bucket).
struct TSeriesCase {
  const char* Name;
  TSecondSeries::TMode Mode;
  size_t Buckets;
  std::vector<int64_t> Seconds;
  int64_t First;
  int64_t Width;
  std::vector<uint64_t> Frames;
};

TEST(SecondSeries, WindowSlidesAndWholeRunWidens) {
  using M = TSecondSeries::TMode;
  const TSeriesCase cases[] = {
      {"gaps are empty seconds", M::Window, 10, {100, 100, 103}, 100, 1, {2, 0, 0, 1}},
      {"older seconds leave the window",
       M::Window,
       4,
       {100, 101, 102, 103, 104, 106},
       103,
       1,
       {1, 1, 0, 1}},
      {"a gap longer than the window empties it",
       M::Window,
       4,
       {100, 101, 200},
       197,
       1,
       {0, 0, 0, 1}},
      {"a frame from before the window counts in its first second",
       M::Window,
       4,
       {100, 103, 101, 50},
       100,
       1,
       {2, 1, 0, 1}},
      {"out of order within the window", M::Window, 8, {10, 12, 11, 12}, 10, 1, {1, 1, 2}},
      {"whole run at one second", M::WholeRun, 8, {5, 6, 6, 9}, 5, 1, {1, 2, 0, 0, 1}},
      {"whole run widens past its buckets",
       M::WholeRun,
       4,
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       0,
       4,
       {4, 4, 1}},
      {"and again", M::WholeRun, 4, {0, 17}, 0, 8, {1, 0, 1}},
      {"an earlier frame counts in the first bucket", M::WholeRun, 4, {10, 8, 11}, 10, 1, {2, 1}},
  };
  for (const TSeriesCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSecondSeries series(c.Buckets, c.Mode);
    for (int64_t s : c.Seconds) series.Add(s, 100, 2);
    EXPECT_EQ(series.First(), c.First);
    EXPECT_EQ(series.Width(), c.Width);
    std::vector<uint64_t> frames;
    uint64_t bytes = 0, alerts = 0;
    for (size_t i = 0; i < series.Count(); ++i) {
      frames.push_back(series.At(i).Frames);
      bytes += series.At(i).Bytes;
      alerts += series.At(i).Alerts;
    }
    EXPECT_EQ(frames, c.Frames);
    const auto counted =
        static_cast<uint64_t>(std::accumulate(c.Frames.begin(), c.Frames.end(), uint64_t{0}));
    EXPECT_EQ(bytes, 100 * counted);
    EXPECT_EQ(alerts, 2 * counted);
  }
}

TIdsRule Rule(uint8_t protocol, const std::string& msg) {
  TIdsRule r;
  r.Protocol = protocol;
  r.Msg = msg;
  return r;
}

TDecodedPacket Decoded(const std::vector<uint8_t>& frame) {
  return DecodeFrameRaw(frame.data(), frame.size(), static_cast<uint32_t>(frame.size()));
}

// A reader sees what was published, not what is being counted; a read that brought nothing, or
// the last, publishes everything.
TEST(TrafficStatistics, PublishesWhenAskedAndWhenIdle) {
  TIdsRulesets sets;
  sets.Add().Rules.Add(Rule(6, "tcp"));
  const auto snapshot = MakeSnapshot(std::move(sets));
  const auto frame = test::TFrameBuilder::Tcp().From("10.0.0.1").To("192.168.1.2").Build();
  const TDecodedPacket packet = Decoded(frame);
  const TRuleHit hit{0, 0};

  TTrafficStatistics stats;
  stats.Reset(false);
  TTrafficCounts read(4, 4);
  stats.Count(snapshot.get(), packet, {&hit, 1}, 60, 1000);
  stats.Read(read);
  EXPECT_EQ(read.Frames, 0u) << "nothing was published yet";
  stats.ReadDone(false);
  stats.Read(read);
  EXPECT_EQ(read.Frames, 0u) << "a busy read publishes only when asked";
  stats.Ask();
  stats.Count(snapshot.get(), packet, {}, 60, 1000);  // publishes before counting this frame
  stats.Read(read);
  EXPECT_EQ(read.Frames, 1u);
  stats.ReadDone(true);
  stats.Read(read);
  EXPECT_EQ(read.Frames, 2u);
  EXPECT_EQ(read.Alerts, 1u);
  ASSERT_EQ(read.TopRules(10).size(), 1u);
  EXPECT_EQ(read.TopRules(10)[0].Message, "tcp");
  EXPECT_EQ(read.Sources.Top(1).at(0).Address.Text(), "10.0.0.1");
  EXPECT_EQ(read.ProtocolFrames[6], 2u);
  EXPECT_EQ(read.ProtocolBytes[6], 120u);

  stats.Reset(true);
  stats.Read(read);
  EXPECT_EQ(read.Frames, 0u);
  EXPECT_TRUE(read.TopRules(10).empty());
  EXPECT_EQ(read.Seconds.Mode(), TSecondSeries::TMode::WholeRun);
}

// A reload during the run: the hits so far keep their rule's name and position, and the same
// rule in the new sets adds to them.
TEST(TrafficStatistics, HitsOutliveAReload) {
  const auto frame = test::TFrameBuilder::Tcp().Build();
  const TDecodedPacket packet = Decoded(frame);
  TIdsRulesets first;
  first.Add().Rules.Add(Rule(6, "tcp"));
  TIdsRulesets second;
  auto& set = second.Add();
  set.Rules.Add(Rule(17, "udp"));
  set.Rules.Add(Rule(6, "tcp"));
  const auto a = MakeSnapshot(std::move(first));
  const auto b = MakeSnapshot(std::move(second));
  const auto c = MakeSnapshot(TIdsRulesets(a->Sets));

  TTrafficStatistics stats;
  stats.Reset(false);
  const TRuleHit at0{0, 0}, at1{0, 1};
  for (int i = 0; i < 3; ++i) stats.Count(a.get(), packet, {&at0, 1}, 60, 1);
  for (int i = 0; i < 5; ++i) stats.Count(b.get(), packet, {&at1, 1}, 60, 1);
  for (int i = 0; i < 4; ++i) stats.Count(c.get(), packet, {&at0, 1}, 60, 1);
  const auto top = stats.Current().TopRules(10);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(std::tie(top[0].Rule, top[0].Message, top[0].Hits), std::make_tuple(0, "tcp", 7));
  EXPECT_EQ(std::tie(top[1].Rule, top[1].Message, top[1].Hits), std::make_tuple(1, "tcp", 5));
}

// The worker counts while a reader asks and reads; what the reader sees never goes back, and
// the last publication holds every frame.
TEST(TrafficStatistics, ReaderDuringCapture) {
  TIdsRulesets sets;
  sets.Add().Rules.Add(Rule(6, "tcp"));
  const auto snapshot = MakeSnapshot(std::move(sets));
  std::vector<TDecodedPacket> packets;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 300; ++i)
    frames.push_back(test::TFrameBuilder::Tcp().From("10.0.1." + std::to_string(i % 250)).Build());
  for (const auto& f : frames) packets.push_back(Decoded(f));
  TTrafficStatistics stats(64, 60);
  stats.Reset(false);
  constexpr int kFrames = 200000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    const TRuleHit hit{0, 0};
    for (int i = 0; i < kFrames; ++i) {
      stats.Count(snapshot.get(), packets[static_cast<size_t>(i) % packets.size()], {&hit, 1}, 60,
                  1000 + i / 1000);
      if (i % 500 == 0) stats.ReadDone(false);
    }
    stats.ReadDone(true);
    done = true;
  });
  TTrafficCounts read(64, 60);
  uint64_t seen = 0;
  while (!done) {
    stats.Ask();
    stats.Read(read);
    EXPECT_GE(read.Frames, seen);
    seen = read.Frames;
    std::this_thread::yield();
  }
  worker.join();
  stats.Read(read);
  EXPECT_EQ(read.Frames, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(read.TopRules(1).at(0).Hits, static_cast<uint64_t>(kFrames));
  uint64_t alerts = 0;
  for (const auto& e : read.Sources.Top(64)) alerts += e.Count;
  EXPECT_EQ(alerts, static_cast<uint64_t>(kFrames));
}

// ---------------------------------------------------------------------------------------------
// The shared captures through the workstation's pipeline, against `tarn scan --read`.

const fs::path kShared = fs::path(TARN_SHARED_TESTDATA);

// Figures computed from the scan's rows (tsv) and its traffic rows (--monitor).
struct TFromRows {
  std::map<std::pair<int, int>, uint64_t> Rules;
  std::map<std::string, uint64_t> Sources, Dests;
  std::map<int64_t, uint64_t> AlertsBySecond;
  std::map<std::string, uint64_t> ProtocolFrames;
  uint64_t Alerts = 0;
};

int64_t Epoch(const std::string& date, const std::string& time) {
  std::tm tm{};
  std::sscanf(date.c_str(), "%d.%d.%d", &tm.tm_mday, &tm.tm_mon, &tm.tm_year);
  std::sscanf(time.c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_mon -= 1;
  tm.tm_year -= 1900;
  return static_cast<int64_t>(timegm(&tm));
}

TFromRows CountRows(const std::string& rows, const std::string& monitor) {
  TFromRows r;
  std::stringstream in(rows);
  for (std::string line; std::getline(in, line);) {
    const auto f = test::TsvFields(line);
    EXPECT_GE(f.size(), 7u) << line;
    if (f.size() < 7) continue;
    ++r.Alerts;
    ++r.Rules[{std::stoi(f[5]), std::stoi(f[6])}];
    ++r.Sources[f[2]];
    ++r.Dests[f[3]];
    ++r.AlertsBySecond[Epoch(f[0], f[1])];
  }
  std::stringstream traffic(monitor);
  for (std::string line; std::getline(traffic, line);) {
    const auto f = test::TsvFields(line);
    if (f.size() > 1) ++r.ProtocolFrames[f[1].empty() ? std::string("(none)") : f[1]];
  }
  return r;
}

// The n largest counts of a table.
template <typename K>
std::vector<uint64_t> LargestCounts(const std::map<K, uint64_t>& table, size_t n) {
  std::vector<uint64_t> counts;
  for (const auto& [key, count] : table) counts.push_back(count);
  std::sort(counts.rbegin(), counts.rend());
  if (counts.size() > n) counts.resize(n);
  return counts;
}

TIdsRuleset BroadRules() {
  TIdsRuleset set;
  set.Rulesetname = "broad";
  set.Rules.Add(Rule(6, "any tcp"));
  set.Rules.Add(Rule(17, "any udp"));
  TIdsRule http = Rule(6, "http");
  http.Content = "HTTP";
  set.Rules.Add(http);
  set.Rules.Add(Rule(1, "icmp"));
  return set;
}

class StatisticsOfSharedCaptures : public testing::TestWithParam<unsigned> {};

TEST_P(StatisticsOfSharedCaptures, MatchTheScansRows) {
  if (!fs::is_directory(kShared / "pcap") || !fs::is_directory(kShared / "rules"))
    GTEST_SKIP() << "shared test captures and rules not available at " << kShared;
  test::TTempDir home;
  ASSERT_EQ(test::MakeSharedRulesHome(home, BroadRules()), "");
  home.Write("tarn.ini", "[network]\nINTERNAL=192.168.0\n");
  fs::copy_file(fs::path(TARN_DATA_DIR) / kProtocolNamesFile, home.Path() / kProtocolNamesFile);
  const TProtocolNames names(home.File(kProtocolNamesFile));
  const auto snapshot = MakeSnapshot(LoadRulesets(home.Path().string()).Rulesets);

  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kShared / "pcap")) {
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    const std::string threads = std::to_string(GetParam());
    const test::TToolResult scan =
        test::TToolRun({"scan", "--read", file, "--home", home.Path().string(), "--format", "tsv",
                        "--threads", threads, "--stats", home.File("stats.json")})
            .Finish();
    ASSERT_EQ(scan.Status, 0) << scan.Err;
    const test::TToolResult monitor =
        test::TToolRun({"scan", "--read", file, "--home", home.Path().string(), "--format", "tsv",
                        "--monitor"})
            .Finish();
    const TFromRows want = CountRows(scan.Out, monitor.Out);

    // The workstation's path: the pipeline with the frames' own times, as an opened file.
    TCaptureCounters counters;
    TPacketPipeline pipeline(counters, names);
    pipeline.SetRulesets(snapshot);
    pipeline.SetInternalNetwork("192.168.0");
    pipeline.SetFrameTimes(true);
    pipeline.SetMatchThreads(GetParam());
    TTrafficStatistics stats;
    stats.Reset(true);
    pipeline.SetStatistics(&stats);
    const auto frames = test::ReadPcapFrames(file);
    std::map<int64_t, std::pair<uint64_t, uint64_t>> framesBySecond;  // frames, bytes
    for (const auto& f : frames) {
      pipeline.HandlePacket(f.Bytes.data(), static_cast<uint32_t>(f.Bytes.size()), f.WireLength,
                            f.Seconds, f.Microseconds);
      framesBySecond[f.Seconds].first += 1;
      framesBySecond[f.Seconds].second += f.WireLength;
    }
    pipeline.ReadDone(0, true);
    TTrafficCounts got(TTrafficStatistics::kAddressCapacity, TTrafficStatistics::kWindowSeconds);
    stats.Read(got);

    EXPECT_EQ(got.Frames, frames.size());
    EXPECT_EQ(got.Alerts, want.Alerts);
    // Top rules: each with the scan's count for its position, the largest counts of all.
    const auto top = got.TopRules(kStatisticsTop);
    std::vector<uint64_t> hits;
    for (const TRuleTally& t : top) {
      EXPECT_EQ(t.Hits, want.Rules.at({t.Set, t.Rule})) << t.Message;
      EXPECT_EQ(t.Message, *snapshot->MessageOf(t.Set, t.Rule));
      hits.push_back(t.Hits);
    }
    EXPECT_EQ(hits, LargestCounts(want.Rules, kStatisticsTop));
    // Top addresses, exact.
    for (const auto& [table, rows] :
         {std::pair{&got.Sources, &want.Sources}, std::pair{&got.Dests, &want.Dests}}) {
      EXPECT_TRUE(table->Exact());
      std::vector<uint64_t> counts;
      for (const auto& e : table->Top(kStatisticsTop)) {
        EXPECT_EQ(e.Count, rows->at(e.Address.Text())) << e.Address.Text();
        counts.push_back(e.Count);
      }
      EXPECT_EQ(counts, LargestCounts(*rows, kStatisticsTop));
    }
    // The series: every second of the file from its first frame on (an earlier one counts in
    // the first bucket), frames and bytes from the file, alerts from the rows. A file longer
    // than the buckets (a hostile one's stamps span decades) has wider ones.
    const TSecondSeries& s = got.Seconds;
    ASSERT_EQ(s.First(), frames.empty() ? 0 : frames.front().Seconds);
    const auto bucketOf = [&](int64_t second) {
      return second < s.First() ? size_t{0} : static_cast<size_t>((second - s.First()) / s.Width());
    };
    std::vector<TSecondBucket> buckets;
    for (const auto& [second, f] : framesBySecond) {
      const size_t b = bucketOf(second);
      if (buckets.size() <= b) buckets.resize(b + 1);
      buckets[b].Frames += f.first;
      buckets[b].Bytes += f.second;
    }
    for (const auto& [second, alerts] : want.AlertsBySecond)
      buckets.at(bucketOf(second)).Alerts += alerts;
    ASSERT_EQ(s.Count(), buckets.size());
    EXPECT_LE(s.Count(), TTrafficStatistics::kWholeRunBuckets);
    const bool short_ =
        framesBySecond.empty() || framesBySecond.rbegin()->first - s.First() <
                                      static_cast<int64_t>(TTrafficStatistics::kWholeRunBuckets);
    EXPECT_EQ(s.Width() == 1, short_);
    for (size_t i = 0; i < s.Count(); ++i) EXPECT_EQ(s.At(i), buckets[i]) << "bucket " << i;
    // The protocol mix, by the names the traffic rows give.
    std::map<std::string, uint64_t> mix;
    for (size_t p = 0; p <= kNoProtocol; ++p)
      if (got.ProtocolFrames[p])
        mix[p == kNoProtocol ? "(none)" : names.NameOf(static_cast<int>(p))] +=
            got.ProtocolFrames[p];
    EXPECT_EQ(mix, want.ProtocolFrames);
    // And the scan's own statistics are the same figures, written alike.
    EXPECT_EQ(test::TTempDir::ReadAll(home.File("stats.json")),
              StatisticsJson(got, names, "192.168.0", 0));
    ++files;
  }
  EXPECT_GT(files, 5u);
}

INSTANTIATE_TEST_SUITE_P(Threads, StatisticsOfSharedCaptures, testing::Values(1u, 3u));

}  // namespace
}  // namespace tarn
