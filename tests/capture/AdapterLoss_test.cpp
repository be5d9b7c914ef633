// An adapter that goes away during capture: in a network namespace of the test's own, the
// capture end of a veth pair is deleted under a running capture. The worker ends by itself with
// libpcap's reason instead of reading a dead handle. Needs root (namespace and capture rights).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/CaptureBackend.h"
#include "capture/CaptureHandle.h"
#include "capture/Redidiv.h"
#include "support/CaptureEnd.h"
#include "support/NetNamespace.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using test::TNetNamespace;

TEST(AdapterLossConcurrency, DeletedInterfaceEndsTheCaptureWithTheReason) {
  TNetNamespace ns;
  if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
  TCaptureBackend backend = LiveCaptureBackend();
  backend.ListAdapters = [](std::string&) {
    return std::vector<TAdapter>{{TNetNamespace::kCaptureEnd, TNetNamespace::kCaptureEnd}};
  };
  Tzniffer capture(backend);
  capture.OnPacket = [](const uint8_t*, uint32_t, uint32_t) {};
  test::TCaptureEnd end(capture);
  std::string message;
  {
    TNetNamespace::TEnter inside(ns);
    ASSERT_TRUE(inside.Entered());
    ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();
  }
  EXPECT_EQ(capture.Failure(), "");

  ASSERT_TRUE(ns.Ip({"link", "del", TNetNamespace::kCaptureEnd}));
  ASSERT_TRUE(end.Wait()) << "the capture kept running on a deleted interface";
  const std::string failure = capture.Failure();
  EXPECT_EQ(failure.rfind(std::string(kReadErrorText) + ": ", 0), 0u) << failure;
  // libpcap's words: "The interface disappeared" (older versions: "went down").
  EXPECT_NE(failure.find("interface"), std::string::npos) << failure;
  EXPECT_TRUE(capture.Active()) << "until the owner collects the worker";
  EXPECT_TRUE(capture.Deactivate(message));
  EXPECT_FALSE(capture.Active());
}

}  // namespace
}  // namespace tarn
