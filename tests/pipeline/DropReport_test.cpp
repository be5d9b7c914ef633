// The workstation's report of the frames a loopback flood cost, through the capture helper as the
// workstation captures: capture control's system log row at Stop or Pause and its line in the
// standard log file name the frames that were sent and never handled, not twice as many. In a
// network namespace of the test's own; needs root.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "base/LogSettings.h"
#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"
#include "pipeline/CaptureControl.h"
#include "pipeline/CaptureLogFiles.h"
#include "pipeline/ZnifferEngine.h"
#include "support/Datagrams.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPort = 40000;
// More than the helper's kernel buffer, its output buffer and the pipe to the workstation hold.
constexpr int kFrames = 40000;
// Frames still on their way at the end, or that the namespace carries besides the test's own.
constexpr int64_t kInFlight = 16;
const std::string kDropText = " frames were dropped before analysis; the IDS log is incomplete.";

TEST(DropReport, StopAndPauseReportTheFramesALoopbackFloodCost) {
  struct TCase {
    const char* Device;
    TCaptureCommand Command;
  };
  for (const TCase& c :
       {TCase{"lo", TCaptureCommand::Stop}, TCase{"any", TCaptureCommand::Pause}}) {
    SCOPED_TRACE(c.Device);
    test::TNetNamespace ns;
    if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
    ASSERT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
    test::TNetNamespace::TEnter inside(ns);
    ASSERT_TRUE(inside.Entered());

    test::TTempDir dir;
    const TProtocolNames names(std::string(TARN_DATA_DIR) + "/prtdef32.dll");
    TLogSettings settings;
    settings.Standard = {true, dir.File("standard.log"), "", true};
    Tzniffer capture(HelperCaptureBackend(TARN_PROGRAM_DIR, [] {
      TLiveCaptureOptions options;
      options.BufferBytes = kMinCaptureBufferBytes;
      return options;
    }));
    const auto& adapters = capture.AdapterNames();
    const auto device = std::find(adapters.begin(), adapters.end(), c.Device);
    ASSERT_NE(device, adapters.end());
    TZnifferEngine engine(capture);
    std::vector<std::pair<int, std::string>> rows;
    TCaptureControl control(
        engine, [&rows](int kind, const std::string& m) { rows.emplace_back(kind, m); });
    TCaptureLogFiles logs(names, [&settings] { return settings; });
    control.SetLogFiles(&logs);

    // The first frame waits until the flood is over: the helper's kernel buffer overruns.
    std::atomic<bool> sent{false};
    std::atomic<int64_t> ours{0}, all{0};
    capture.OnPacket = [&](const uint8_t* frame, uint32_t captured, uint32_t) {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (all == 0 && !sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      ++all;
      if (test::IsUdpTo(frame, captured, kPort)) ++ours;
    };
    ASSERT_EQ(control.SetCaptureState(TCaptureCommand::Start,
                                      static_cast<int>(device - adapters.begin())),
              TCommandResult::Done);
    const int64_t count = test::SendUdpToLoopback(kFrames, kPort);
    sent = true;
    // Until the helper has written what its buffer held (30 s at most).
    for (int64_t before = -1, rounds = 0; before != all && rounds < 100; ++rounds) {
      before = all;
      std::this_thread::sleep_for(300ms);
    }
    control.SetCaptureState(c.Command, 0);
    if (c.Command == TCaptureCommand::Pause) control.SetCaptureState(TCaptureCommand::Stop, 0);

    ASSERT_EQ(count, kFrames);
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
      return r.second.find(kDropText) != std::string::npos;
    });
    ASSERT_NE(row, rows.end()) << "no drop report; handled " << ours;
    EXPECT_EQ(row->first, kLogError);
    const int64_t dropped = std::stoll(row->second);
    EXPECT_NEAR(dropped, count - ours, kInFlight) << "handled " << ours;
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const auto& r) { return r.second == row->second; }),
              1);
    const std::vector<std::string> lines =
        test::Lines(test::TTempDir::ReadAll(dir.File("standard.log")));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.ends_with("\t" + row->second); }),
              1)
        << "the standard log file lacks the row";
  }
}

}  // namespace
}  // namespace tarn
