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

// A pipeline on 3 match threads, wired to a capture as the workstation wires it (the frame's
// keeper lets the match threads read a file's blocks where they are), whose rule sets the test's
// thread reloads while it takes the rows, alternating between one set with rule "A" and two
// with "B0" and "B1".
struct TReloadingPipeline {
  explicit TReloadingPipeline(Tzniffer& capture) : capture(capture) {
    pipeline.SetRulesets(one);
    pipeline.SetMatchThreads(3);
    capture.OnPacket = [this](const uint8_t* f, uint32_t c, uint32_t w) {
      const TCapturedFrame& stamp = this->capture.CurrentFrame();
      pipeline.HandlePacket(f, c, w, stamp.Seconds, stamp.Microseconds, stamp.Keeper, stamp.Unit);
    };
    capture.OnReadDone = [this](int frames, bool last) { pipeline.ReadDone(frames, last); };
  }
  // Reloads and takes rows until `frames` frames were handled (60 s at most).
  void ReloadUntil(int frames, std::chrono::milliseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (counters.PacketCount.load() < static_cast<uint64_t>(frames) &&
           std::chrono::steady_clock::now() < deadline) {
      pipeline.SetRulesets(++reloads % 2 ? two : one);
      Take();
      std::this_thread::sleep_for(pause);
    }
  }
  void Take() {
    pipeline.TakeBatch(batch);
    for (TIdsLogRow& r : batch.LogRows) rows.push_back(std::move(r));
  }

  Tzniffer& capture;
  const std::shared_ptr<const TRulesetSnapshot> one = Snapshot({"A"});
  const std::shared_ptr<const TRulesetSnapshot> two = Snapshot({"B0", "B1"});
  TCaptureCounters counters;
  TProtocolNames names{""};
  TPacketPipeline pipeline{counters, names};
  TPipelineBatch batch;
  std::vector<TIdsLogRow> rows;
  int reloads = 0;
};

TEST(ParallelCaptureConcurrency, FileBlocksHeldByMatchThreadsThroughReloads) {
  test::TTempDir dir;
  constexpr int kFrames = 30000;
  {
    test::TPcapWriter writer(dir.File("numbered.pcap"));
    for (int i = 0; i < kFrames; ++i) writer.Add(NumberedFrame(i));
  }
  Tzniffer capture(CaptureFileBackend(dir.File("numbered.pcap")));
  TReloadingPipeline p(capture);
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  p.ReloadUntil(kFrames, 0ms);
  ASSERT_TRUE(capture.Deactivate(message)) << message;
  p.Take();
  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  EXPECT_EQ(p.counters.PacketCount.load(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(p.rows.size(), p.counters.AlertCount.load());
  EXPECT_EQ(ExpectEveryFrameOnceInOrder(p.rows), kFrames);
}

TEST(ParallelCaptureConcurrency, ReloadDuringLiveCaptureLosesAndRepeatsNoFrame) {
  test::TNetNamespace ns;
  if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
  ASSERT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
  test::TNetNamespace::TEnter inside(ns);
  ASSERT_TRUE(inside.Entered());

  Tzniffer capture(LiveCaptureBackend());
  const auto& adapters = capture.AdapterNames();
  const auto lo = std::find(adapters.begin(), adapters.end(), "lo");
  ASSERT_NE(lo, adapters.end());
  capture.SetAdapterIndex(static_cast<int32_t>(lo - adapters.begin()));
  TReloadingPipeline p(capture);
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;

  constexpr int kFrames = 12000;
  std::thread sender([&] {
    const int s = ::socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    to.sll_halen = ETH_ALEN;
    for (int i = 0; i < kFrames && s >= 0; ++i) {
      const auto f = NumberedFrame(i);
      ::sendto(s, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Paced, so that the kernel's buffer never overflows even under ThreadSanitizer.
      if (i % 100 == 99) std::this_thread::sleep_for(2ms);
    }
    if (s >= 0) ::close(s);
  });
  p.ReloadUntil(kFrames, 1ms);
  sender.join();
  ASSERT_TRUE(capture.Deactivate(message)) << message;
  p.Take();

  EXPECT_EQ(p.counters.PacketCount.load(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(p.rows.size(), p.counters.AlertCount.load());
  EXPECT_GE(p.reloads, 20);
  EXPECT_EQ(ExpectEveryFrameOnceInOrder(p.rows), kFrames);
  const size_t seenTwo = p.rows.size() - static_cast<size_t>(kFrames);
  EXPECT_GT(seenTwo, 0u);
  EXPECT_LT(seenTwo, static_cast<size_t>(kFrames));
}

}  // namespace
}  // namespace tarn
