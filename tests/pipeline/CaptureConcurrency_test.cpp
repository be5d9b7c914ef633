// The whole detection path under concurrent use, as the workstation drives it: the capture
// engine's worker reads a capture file and runs every frame through the packet pipeline while the
// user-interface thread reloads the rule sets from disk, changes the INTERNAL network and the
// display filter, takes the batches into the IDS log and clears the log. Also run under
// ThreadSanitizer (ctest -L concurrency in the build-tsan tree).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "analysis/ProtocolNames.h"
#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"
#include "logs/IdsLog.h"
#include "pipeline/PacketPipeline.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "rules/RulesetList.h"
#include "support/CaptureEnd.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

TIdsRule TcpRule(const std::string& msg) {
  TIdsRule r;
  r.Protocol = 6;
  r.Msg = msg;
  return r;
}

TEST(CaptureConcurrency, ReloadSettingsAndClearLogWhileCapturing) {
  test::TTempDir dir;
  const std::string program = dir.Path().string();
  std::filesystem::create_directory(dir.Path() / "rules");
  // Two program-directory states the reload alternates between: one set with rule "A", or two
  // sets with "B0" and "B1". A frame's rows are therefore "A" or "B0" "B1", never a mixture.
  TIdsRuleset a, b0, b1;
  a.Rules.Add(TcpRule("A"));
  b0.Rules.Add(TcpRule("B0"));
  b1.Rules.Add(TcpRule("B1"));
  ASSERT_EQ(SaveRuleset(a, dir.File("rules/a.isf")), rfOk);
  ASSERT_EQ(SaveRuleset(b0, dir.File("rules/b0.isf")), rfOk);
  ASSERT_EQ(SaveRuleset(b1, dir.File("rules/b1.isf")), rfOk);
  auto reload = [&](bool second) {
    WriteRulesetList(dir.File("ruleset.rlf"), second ? std::vector<std::string>{"b0.isf", "b1.isf"}
                                                     : std::vector<std::string>{"a.isf"});
    return MakeSnapshot(LoadRulesets(program).Rulesets);
  };

  constexpr int kFrames = 4000;
  {
    test::TPcapWriter writer(dir.File("traffic.pcap"));
    for (int i = 0; i < kFrames; ++i)
      writer.Add(test::TFrameBuilder::Tcp()
                     .From(i % 2 ? "192.168.1.5" : "10.0.0.1", static_cast<uint16_t>(i))
                     .To("10.0.0.1")
                     .Build(),
                 0, 1700000000 + i);
  }

  TCaptureCounters counters;
  TProtocolNames names(dir.File("prtdef32.dll"));
  TPacketPipeline pipeline(counters, names);
  pipeline.SetRulesets(reload(false));
  Tzniffer capture(CaptureFileBackend(dir.File("traffic.pcap")));
  // Every 100 frames the worker lets the UI thread catch up with one reload, so that reloads
  // fall inside the capture however fast the file is read.
  std::atomic<int> reloads{0};
  int handled = 0;
  capture.OnPacket = [&](const uint8_t* f, uint32_t captured, uint32_t wire) {
    pipeline.HandlePacket(f, captured, wire);
    if (++handled % 100 == 0) {
      const auto until = std::chrono::steady_clock::now() + 2s;
      while (reloads < handled / 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    }
  };
  test::TCaptureEnd end(capture);

  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  TIdsLog log;
  TPipelineBatch batch;
  uint64_t rowsTaken = 0, monitorRows = 0;
  std::string mixed;  // the first row sequence that breaks the "A" / "B0" "B1" pattern
  auto take = [&] {
    pipeline.TakeBatch(batch);
    for (size_t i = 0; i < batch.LogRows.size(); ++i) {
      const std::string& msg = batch.LogRows[i].MsgText();
      const bool pair =
          msg == "B0" && i + 1 < batch.LogRows.size() && batch.LogRows[i + 1].MsgText() == "B1";
      if (msg != "A" && !pair && mixed.empty()) mixed = msg + " at row " + std::to_string(i);
      if (pair) ++i;
    }
    rowsTaken += batch.LogRows.size();
    monitorRows += batch.MonitorRows.size();
    log.Append(batch.LogRows);
  };
  for (;;) {
    {
      if (end.Wait(1ms)) break;
    }
    pipeline.SetRulesets(reload(++reloads % 2 == 1));
    pipeline.SetInternalNetwork(reloads % 3 ? "192.168.1" : "10.");
    pipeline.SetDisplayFilter({reloads % 8, "10.0.0.1", 6});
    take();
    if (reloads % 5 == 0) log.Clear();
  }
  ASSERT_TRUE(capture.Deactivate(message)) << message;
  take();

  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  EXPECT_EQ(counters.PacketCount.load(), static_cast<uint64_t>(kFrames));
  EXPECT_EQ(rowsTaken, counters.AlertCount.load());  // no row lost, none made up
  EXPECT_GE(rowsTaken, static_cast<uint64_t>(kFrames));
  EXPECT_LE(monitorRows, static_cast<uint64_t>(kFrames));
  EXPECT_GE(reloads, kFrames / 100);
  EXPECT_TRUE(mixed.empty()) << "a frame saw two rule set states: " << mixed;
}

}  // namespace
}  // namespace tarn
