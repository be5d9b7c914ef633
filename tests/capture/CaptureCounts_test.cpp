// The frames received and dropped that a live capture reports are those it would have seen, on
// lo, on any and on a veth pair, in a network namespace of the test's own: the kernel hands a
// packet socket every loopback frame twice, going out and coming in, and libpcap passes over the
// outgoing copy, which must then not be counted either. A flood overruns the smallest kernel
// buffer while the capture stands still, so that every frame sent is either handled or reported
// dropped; a quiet capture reports as many received as it handled, also through the capture
// helper stopped right after a burst. Needs root (namespace and capture rights).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureBackend.h"
#include "capture/CaptureHelperProtocol.h"
#include "capture/HelperStreamSource.h"
#include "capture/Redidiv.h"
#include "support/Datagrams.h"
#include "support/FrameBuilder.h"
#include "support/NetNamespace.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using test::TNetNamespace;

constexpr uint16_t kPort = 40000;
// Frames besides the test's own that the namespace may carry meanwhile (IPv6 neighbour and
// router discovery on the veth pair) or that are still on their way at Stop.
constexpr int64_t kInFlight = 16;

// Nothing but the test's own frames crosses the namespace's loopback; any also sees the veth
// pair, whose IPv6 discovery frames may come while the adapter is being opened or stopped.
int64_t Slack(const std::string& device) {
  return device == "lo" ? 0 : kInFlight;
}

// The namespace's loopback up, entered by the calling thread.
struct TInside {
  TNetNamespace ns;
  std::optional<TNetNamespace::TEnter> enter;
  std::string Error() {
    if (!ns.Error().empty()) return ns.Error();
    if (!ns.Ip({"link", "set", "lo", "up"})) return "cannot set lo up in the namespace";
    enter.emplace(ns);
    return enter->Entered() ? "" : "cannot enter the namespace";
  }
};

struct TCounts {
  int64_t Sent = 0;
  int64_t Ours = 0;  // the test's datagrams among the frames handled
  int64_t All = 0;   // every frame handled
  TCaptureStats Stats;
};

// Captures device while send runs and stops once it returned. With hold, the first frame is held
// until then, so that the kernel's buffer overruns.
TCounts Capture(const std::string& device, const TLiveCaptureOptions& options, bool hold,
                const std::function<int()>& send) {
  TCaptureBackend backend = LiveCaptureBackend(options);
  backend.ListAdapters = [device](std::string&) { return std::vector<TAdapter>{{device, device}}; };
  Tzniffer capture(backend);
  std::atomic<bool> sent{false};
  std::atomic<int64_t> ours{0}, all{0};
  capture.OnPacket = [&](const uint8_t* frame, uint32_t captured, uint32_t) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (hold && all == 0 && !sent && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ++all;
    if (test::IsUdpTo(frame, captured, kPort)) ++ours;
  };
  TCounts counts;
  std::string message;
  if (!capture.Activate(message)) {
    ADD_FAILURE() << device << ": " << message << ": " << capture.LastReason();
    return counts;
  }
  counts.Sent = send();
  sent = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(capture.Deactivate(message)) << message;
  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  counts.Ours = ours;
  counts.All = all;
  counts.Stats = capture.Statistics();
  return counts;
}

std::vector<uint8_t> Datagram() {
  return test::TFrameBuilder::Udp()
      .From("10.1.0.1", 1025)
      .To("10.1.0.2", kPort)
      .Payload(std::string(64, 'x'))
      .Build();
}

TEST(CaptureCounts, FloodOverrunningTheKernelBufferIsEitherHandledOrReportedDropped) {
  constexpr int kFrames = 20000;
  const auto toLoopback = [] { return test::SendUdpToLoopback(kFrames, kPort); };
  const auto outOf = [](const char* name) {
    return [name] { return test::SendFrames(name, Datagram(), kFrames); };
  };
  struct TCase {
    const char* Name;
    const char* Device;
    std::function<int()> Send;
    int Copies;  // frames the capture sees of each one sent
  };
  const TCase cases[] = {
      {"lo", "lo", toLoopback, 1},
      {"any, loopback traffic", "any", toLoopback, 1},
      {"veth, frames coming in", TNetNamespace::kCaptureEnd, outOf(TNetNamespace::kPeerEnd), 1},
      {"veth, frames going out", TNetNamespace::kCaptureEnd, outOf(TNetNamespace::kCaptureEnd), 1},
      // Going out of one end and coming in at the other: two real frames, both captured.
      {"any, veth traffic", "any", outOf(TNetNamespace::kPeerEnd), 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInside inside;
    if (const std::string error = inside.Error(); !error.empty()) GTEST_SKIP() << error;
    TLiveCaptureOptions options;
    options.BufferBytes = kMinCaptureBufferBytes;
    const TCounts n = Capture(c.Device, options, true, c.Send);
    ASSERT_EQ(n.Sent, kFrames);
    ASSERT_TRUE(n.Stats.Available);
    const auto received = static_cast<int64_t>(n.Stats.Received);
    const auto dropped = static_cast<int64_t>(n.Stats.Dropped);
    EXPECT_GT(dropped, 0) << "the flood did not overrun the kernel's buffer";
    EXPECT_NEAR(dropped, c.Copies * n.Sent - n.Ours, kInFlight)
        << "sent " << n.Sent << ", handled " << n.Ours;
    EXPECT_NEAR(received, n.All + dropped, kInFlight) << "handled " << n.All;
  }
}

// Datagrams to the test's port and as many to another: without a capture filter all are
// handled, with one only those it takes; either way received is handled, and nothing dropped.
TEST(CaptureCounts, QuietCaptureReceivesAsManyAsItHandled) {
  constexpr int kEach = 100;
  struct TCase {
    const char* Device;
    const char* Filter;
  };
  for (const TCase& c : {TCase{"lo", ""}, TCase{"lo", "udp dst port 40000"}, TCase{"any", ""}}) {
    SCOPED_TRACE(std::string(c.Device) + " filter '" + c.Filter + "'");
    TInside inside;
    if (const std::string error = inside.Error(); !error.empty()) GTEST_SKIP() << error;
    TLiveCaptureOptions options;
    options.Filter = c.Filter;
    const TCounts n = Capture(c.Device, options, false, [] {
      return test::SendUdpToLoopback(kEach, kPort, 10, 2ms) +
             test::SendUdpToLoopback(kEach, kPort + 1, 10, 2ms);
    });
    ASSERT_EQ(n.Sent, 2 * kEach);
    EXPECT_EQ(n.Ours, kEach);
    if (*c.Filter)
      EXPECT_EQ(n.All, kEach);
    else
      EXPECT_GE(n.All, 2 * kEach);
    ASSERT_TRUE(n.Stats.Available);
    EXPECT_NEAR(static_cast<int64_t>(n.Stats.Received), n.All, Slack(c.Device));
    EXPECT_EQ(n.Stats.Dropped, 0u);
  }
}

// Stopped right after a burst, the capture helper still writes the frames of the kernel's ring
// block that was not yet handed over: all it counted as received reaches the workstation.
TEST(CaptureCounts, HelperStoppedRightAfterABurstHandsOverAllItReceived) {
  constexpr int kFrames = 3000;
  const std::string helper = std::string(TARN_PROGRAM_DIR) + "/" + kCaptureHelperName;
  for (const char* device : {"lo", "any"}) {
    SCOPED_TRACE(device);
    TInside inside;
    if (const std::string error = inside.Error(); !error.empty()) GTEST_SKIP() << error;
    std::string message, reason;
    auto source = THelperStreamSource::Start(helper, device, message, reason);
    ASSERT_TRUE(source) << message << ": " << reason;
    ASSERT_EQ(test::SendUdpToLoopback(kFrames, kPort), kFrames);
    TCounts n;
    EXPECT_GE(source->Drain(
                  [](void* counts, const TCapturedFrame& f) {
                    auto& c = *static_cast<TCounts*>(counts);
                    ++c.All;
                    if (test::IsUdpTo(f.Data, f.CapturedLength, kPort)) ++c.Ours;
                  },
                  &n),
              0)
        << source->LastError();
    EXPECT_EQ(n.Ours, kFrames);
    const TCaptureStats stats = source->Stats();
    ASSERT_TRUE(stats.Available);
    EXPECT_NEAR(static_cast<int64_t>(stats.Received), n.All, Slack(device));
    EXPECT_EQ(stats.Dropped, 0u);
  }
}

}  // namespace
}  // namespace tarn
