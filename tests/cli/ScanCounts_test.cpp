// `tarn scan --interface`'s summary counts every loopback datagram once: 14 datagrams are 14
// frames received, and of a flood sent while the scan stands still (SIGSTOP) each datagram is
// either a frame handled or one dropped, on lo and on any. In a network namespace of the test's
// own, where nothing else is sent over loopback; needs root.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "rules/RulesetFile.h"
#include "support/Datagrams.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPort = 40000;
// Frames still on their way at the end, or that the namespace carries besides the test's own.
constexpr long long kInFlight = 16;

struct TSummary {
  long long Frames = -1, Alerts = -1, Bytes = -1, Dropped = -1;
  long long Received = -1, KernelDropped = -1, InterfaceDropped = -1;
};

// The numbers of the summary line in the scan's standard error.
TSummary ReadSummary(const std::string& err) {
  TSummary s;
  for (const std::string& line : test::Lines(err))
    std::sscanf(line.c_str(),
                "tarn: %lld frames, %lld alerts, %lld bytes, %lld dropped (kernel: %lld received, "
                "%lld dropped; interface: %lld dropped)",
                &s.Frames, &s.Alerts, &s.Bytes, &s.Dropped, &s.Received, &s.KernelDropped,
                &s.InterfaceDropped);
  return s;
}

class ScanCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home_.Path() / "rules");
    std::filesystem::copy_file(std::string(TARN_DATA_DIR) + "/prtdef32.dll",
                               home_.File("prtdef32.dll"));
    home_.Write("ruleset.rlf", "udp.isf\n");
    TIdsRuleset set;
    TIdsRule& udp = set.Rules.Add();  // every UDP datagram
    udp.Protocol = 17;
    udp.Msg = "udp";
    ASSERT_EQ(SaveRuleset(set, home_.File("rules/udp.isf")), rfOk);
  }

  // Scans device inside the namespace while send runs (with the scan stopped meanwhile when
  // `stopped`), then interrupts it; the summary.
  template <typename TSend>
  TSummary Scan(const std::string& device, bool stopped, TSend send, long long& sent) {
    test::TNetNamespace ns;
    if (!ns.Error().empty()) {
      skip_ = ns.Error();
      return {};
    }
    EXPECT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
    test::TNetNamespace::TEnter inside(ns);
    EXPECT_TRUE(inside.Entered());
    test::TToolRun run(
        {"scan", "--home", home_.Path().string(), "--interface", device, "--format", "tsv"});
    // Said once the adapter is open.
    EXPECT_TRUE(run.WaitForErr(" loaded"));
    if (stopped) run.Signal(SIGSTOP);
    sent = send();
    if (stopped) run.Signal(SIGCONT);
    std::this_thread::sleep_for(300ms);
    run.Signal(SIGINT);
    const test::TToolResult r = run.Finish(30s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    const TSummary s = ReadSummary(r.Err);
    EXPECT_GE(s.InterfaceDropped, 0) << "no summary: " << r.Err;
    return s;
  }

  test::TTempDir home_;
  std::string skip_;
};

TEST_F(ScanCountsTest, QuietLoopbackCountsEachDatagramOnce) {
  long long sent = 0;
  const TSummary s = Scan(
      "lo", false, [] { return test::SendUdpToLoopback(14, kPort, 1, 10ms); }, sent);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  ASSERT_EQ(sent, 14);
  EXPECT_EQ(s.Frames, 14);
  EXPECT_EQ(s.Alerts, 14);
  EXPECT_EQ(s.Bytes, 14 * (14 + 20 + 8 + 64));
  EXPECT_EQ(s.Dropped, 0);
  EXPECT_EQ(s.Received, 14);
  EXPECT_EQ(s.KernelDropped, 0);
}

TEST_F(ScanCountsTest, FloodWhileStoppedIsEitherHandledOrDropped) {
  // More than the default kernel buffer of 32 MiB holds.
  constexpr int kFrames = 400000;
  for (const char* device : {"lo", "any"}) {
    SCOPED_TRACE(device);
    long long sent = 0;
    const TSummary s = Scan(
        device, true, [] { return test::SendUdpToLoopback(kFrames, kPort); }, sent);
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(sent, kFrames);
    EXPECT_GT(s.KernelDropped, 0) << "the flood did not overrun the kernel's buffer";
    EXPECT_EQ(s.Dropped, s.KernelDropped + s.InterfaceDropped);
    EXPECT_NEAR(s.KernelDropped, sent - s.Alerts, kInFlight) << "handled " << s.Alerts;
    EXPECT_NEAR(s.Received, s.Frames + s.KernelDropped, kInFlight) << "handled " << s.Frames;
  }
}

}  // namespace
}  // namespace tarn
