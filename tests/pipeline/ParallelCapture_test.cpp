// The pipeline matching on several threads during a live capture on the loopback interface of a
// network namespace of the test's own, and over a capture file whose blocks the match threads
// read where the file reader put them, while the user-interface thread reloads the rule sets
// and takes the batches: every frame comes out once, in the order sent, each against one whole
// snapshot. Also run under ThreadSanitizer (ctest -L concurrency in the build-tsan tree).
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "capture/CaptureBackend.h"
#include "capture/PcapSource.h"
#include "capture/Redidiv.h"
#include "pipeline/PacketPipeline.h"
#include "support/FrameBuilder.h"
#include "support/NetNamespace.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const TRulesetSnapshot> Snapshot(std::vector<std::string> messages) {
  TIdsRulesets sets;
  for (const std::string& m : messages) {
    TIdsRule r;
    r.Protocol = 6;
    r.Msg = m;
    sets.Add().Rules.Add(r);
  }
  return MakeSnapshot(std::move(sets));
}

// Rows of frames that name themselves in their source address: "A", or "B0" then "B1", per
// frame, in order from frame 0 on. Returns the frames seen.
int ExpectEveryFrameOnceInOrder(const std::vector<TIdsLogRow>& rows) {
  int next = 0;
  for (size_t i = 0; i < rows.size(); ++i, ++next) {
    const auto& s = rows[i].Source;
    const int id = s[1] << 16 | s[2] << 8 | s[3];
    EXPECT_EQ(id, next) << "row " << i;
    if (id != next) return next;
    if (rows[i].MsgText() == "A") continue;
    EXPECT_EQ(rows[i].MsgText(), "B0") << "row " << i;
    if (i + 1 >= rows.size() || rows[i + 1].MsgText() != "B1" ||
        rows[i + 1].Source != rows[i].Source) {
      ADD_FAILURE() << "row " << i + 1 << " is no B1 of the same frame";
      return next;
    }
    ++i;
  }
  return next;
}

std::vector<uint8_t> NumberedFrame(int i) {
  const std::string source = "10." + std::to_string(i >> 16) + "." + std::to_string(i >> 8 & 0xFF) +
                             "." + std::to_string(i & 0xFF);
  return test::TFrameBuilder::Tcp()
      .From(source)
      .To("10.9.9.9")
      .Payload(std::string(i % 700, 'x'))
      .Build();
}

TEST(ParallelCaptureConcurrency, FileBlocksHeldByMatchThreadsThroughReloads) {
  test::TTempDir dir;
  constexpr int kFrames = 30000;
  {
    test::TPcapWriter writer(dir.File("numbered.pcap"));
    for (int i = 0; i < kFrames; ++i) writer.Add(NumberedFrame(i));
  }
  const auto one = Snapshot({"A"});
  const auto two = Snapshot({"B0", "B1"});
  TCaptureCounters counters;
  TProtocolNames names("");
  TPacketPipeline pipeline(counters, names);
  pipeline.SetRulesets(one);
  pipeline.SetMatchThreads(3);
  Tzniffer capture(CaptureFileBackend(dir.File("numbered.pcap")));
  // As the workstation wires it: the frame's keeper lets the match threads read the file's
  // blocks where they are.
  capture.OnPacket = [&](const uint8_t* f, uint32_t c, uint32_t w) {
    const TCapturedFrame& stamp = capture.CurrentFrame();
    pipeline.HandlePacket(f, c, w, stamp.Seconds, stamp.Microseconds, stamp.Keeper, stamp.Unit);
  };
  capture.OnReadDone = [&](int frames, bool last) { pipeline.ReadDone(frames, last); };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  std::vector<TIdsLogRow> rows;
  TPipelineBatch batch;
  int reloads = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (counters.PacketCount.load() < static_cast<uint64_t>(kFrames) &&
         std::chrono::steady_clock::now() < deadline) {
    pipeline.SetRulesets(++reloads % 2 ? two : one);
    pipeline.TakeBatch(batch);
    for (TIdsLogRow& r : batch.LogRows) rows.push_back(std::move(r));
  }
  ASSERT_TRUE(capture.Deactivate(message)) << message;
  pipeline.TakeBatch(batch);
  for (TIdsLogRow& r : batch.LogRows) rows.push_back(std::move(r));
  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  EXPECT_EQ(counters.PacketCount.load(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(rows.size(), counters.AlertCount.load());
  EXPECT_EQ(ExpectEveryFrameOnceInOrder(rows), kFrames);
}

TEST(ParallelCaptureConcurrency, ReloadDuringLiveCaptureLosesAndRepeatsNoFrame) {
  test::TNetNamespace ns;
  if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
  ASSERT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
  test::TNetNamespace::TEnter inside(ns);
  ASSERT_TRUE(inside.Entered());

  // Every frame names itself in its source address; a frame's rows are "A", or "B0" then "B1".
  const auto one = Snapshot({"A"});
  const auto two = Snapshot({"B0", "B1"});
  TCaptureCounters counters;
  TProtocolNames names("");
  TPacketPipeline pipeline(counters, names);
  pipeline.SetRulesets(one);
  pipeline.SetMatchThreads(3);
  Tzniffer capture(LiveCaptureBackend());
  const auto& adapters = capture.AdapterNames();
  const auto lo = std::find(adapters.begin(), adapters.end(), "lo");
  ASSERT_NE(lo, adapters.end());
  capture.SetAdapterIndex(static_cast<int32_t>(lo - adapters.begin()));
  capture.OnPacket = [&](const uint8_t* f, uint32_t c, uint32_t w) {
    pipeline.HandlePacket(f, c, w);
  };
  capture.OnReadDone = [&](int frames, bool last) { pipeline.ReadDone(frames, last); };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;

  constexpr int kFrames = 12000;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    const int s = ::socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    to.sll_halen = ETH_ALEN;
    for (int i = 0; i < kFrames && s >= 0; ++i) {
      const std::string source = "10." + std::to_string(i >> 16) + "." +
                                 std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF);
      const auto f = test::TFrameBuilder::Tcp().From(source).To("10.9.9.9").Build();
      ::sendto(s, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Paced, so that the kernel's buffer never overflows even under ThreadSanitizer.
      if (i % 100 == 99) std::this_thread::sleep_for(2ms);
    }
    if (s >= 0) ::close(s);
    sent = true;
  });

  std::vector<TIdsLogRow> rows;
  TPipelineBatch batch;
  int reloads = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (counters.PacketCount.load() < static_cast<uint64_t>(kFrames) &&
         std::chrono::steady_clock::now() < deadline) {
    pipeline.SetRulesets(++reloads % 2 ? two : one);
    pipeline.TakeBatch(batch);
    for (TIdsLogRow& r : batch.LogRows) rows.push_back(std::move(r));
    std::this_thread::sleep_for(1ms);
  }
  sender.join();
  ASSERT_TRUE(capture.Deactivate(message)) << message;
  pipeline.TakeBatch(batch);
  for (TIdsLogRow& r : batch.LogRows) rows.push_back(std::move(r));

  EXPECT_EQ(counters.PacketCount.load(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(rows.size(), counters.AlertCount.load());
  EXPECT_GE(reloads, 20);
  EXPECT_EQ(ExpectEveryFrameOnceInOrder(rows), kFrames);
  const size_t seenTwo = rows.size() - static_cast<size_t>(kFrames);
  EXPECT_GT(seenTwo, 0u);
  EXPECT_LT(seenTwo, static_cast<size_t>(kFrames));
}

}  // namespace
}  // namespace tarn
