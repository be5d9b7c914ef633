// The capture helper tarn-capture itself: its refusals, its end on a closed input or a signal
// with the counters reported, and, with the capabilities on a copy run as user nobody, frames of
// the loopback interface streamed by a process that holds no capability any more; without them,
// libpcap's reason exactly as an open in this process gives it. The workstation's path,
// Tzniffer over the helper backend, captures loopback traffic end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture/CaptureBackend.h"
#include "capture/CaptureHelperProtocol.h"
#include "capture/HelperStreamSource.h"
#include "capture/PcapSource.h"
#include "capture/Redidiv.h"
#include "support/ProgramRights.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

const std::string kHelper = std::string(TARN_PROGRAM_DIR) + "/" + kCaptureHelperName;

// Whether this process may open loopback for capture (root, or the capabilities).
bool MayCapture(std::string& why) {
  std::string message;
  if (TLivePcapSource::Open("lo", true, message, why)) return true;
  why = "capture needs root or cap_net_raw,cap_net_admin: " + message + ": " + why;
  return false;
}

void SendToLoopback(const std::string& payload, int times, uint16_t port = 9) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);  // 9: discard; nobody needs to listen
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < times; ++i)
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// A UDP datagram carrying payload (not the ICMP error about it, which quotes it).
bool HoldsPayload(const uint8_t* data, uint32_t length, const std::string& payload) {
  return length > 23 && data[23] == 17 &&
         std::search(data, data + length, payload.begin(), payload.end()) != data + length;
}

TEST(CaptureHelper, RefusesWrongArgumentsAndPseudoDevices) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  };
  const TCase cases[] = {
      {{}, kHelperUsage, "usage: tarn-capture"},
      {{"lo", "eth0"}, kHelperUsage, "usage: tarn-capture"},
      {{"-x"}, kHelperUsage, "usage: tarn-capture"},
      {{"--buffer", "4096", "lo"}, kHelperUsage, "usage: tarn-capture"},  // below 64 KiB
      {{"--buffer", "2147483648", "lo"}, kHelperUsage, "usage: tarn-capture"},
      {{"--buffer", "1e6", "lo"}, kHelperUsage, "usage: tarn-capture"},
      {{"--filter", "udp"}, kHelperUsage, "usage: tarn-capture"},  // no interface
      {{"--filter", std::string(5000, 'x'), "lo"}, kHelperUsage, "usage: tarn-capture"},
      {{"--snaplen", "100", "lo"}, kHelperUsage, "usage: tarn-capture"},
      {{"nflog"},
       kHelperOpenFailed,
       "tarn-capture: message: Cannot Open Adapter \"nflog\"\n"
       "tarn-capture: reason: nflog: refused: no such network interface"},
      {{"--", "../lo"},
       kHelperOpenFailed,
       "tarn-capture: message: Cannot Open Adapter \"../lo\"\n"
       "tarn-capture: reason: ../lo: refused: no such network interface"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> argv = {kHelper};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    test::TChildProcess helper(argv, {}, false);
    const auto r = helper.Finish();
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

// Each way to stop ends the helper with status 0 and its counters as the last report.
TEST(CaptureHelper, EndsOnClosedInputOrSignalWithItsCounters) {
  std::string why;
  if (!MayCapture(why)) GTEST_SKIP() << why;
  for (const int stop : {0, SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop == 0 ? "input closed" : strsignal(stop));
    test::TChildProcess helper({kHelper, "lo"}, {}, false);
    ASSERT_EQ(helper.ReadOutput(24).size(), 24u) << helper.Err();
    if (stop == 0)
      helper.CloseInput();
    else
      helper.Signal(stop);
    const auto r = helper.Finish();
    EXPECT_EQ(r.Status, kHelperStopped) << r.Err;
    const TCaptureHelperReport report = ParseCaptureHelperReport(r.Err);
    EXPECT_TRUE(report.Stats.has_value()) << r.Err;
    EXPECT_EQ(r.Err.rfind("tarn-capture: stats: ", 0), 0u) << r.Err;
  }
}

// As README's setcap gives them: the copy run by user nobody opens loopback, holds no
// capability once the stream has begun, and streams the datagrams sent to 127.0.0.1.
TEST(CaptureHelper, WithCapabilitiesStreamsLoopbackAndHoldsNoneAfterTheOpen) {
  test::TProgramCopies copies;
  std::string why;
  const std::string helper = copies.Copy(kHelper, true, why);
  if (helper.empty()) GTEST_SKIP() << why;
  const std::string marker = "tarn-helper-probe-" + std::to_string(::getpid());
  const int result = test::RunAsOrdinaryUser([&] {
    std::string message, reason;
    auto source = HelperCaptureBackend(copies.Dir().string()).Open("lo", message, reason);
    if (!source) {
      std::fprintf(stderr, "open failed: %s: %s\n", message.c_str(), reason.c_str());
      return 10;
    }
    auto& stream = static_cast<THelperStreamSource&>(*source);
    const test::TProcessRights rights = test::ReadProcessRights(stream.ProcessId());
    if (!rights.None() || rights.NoNewPrivs != 1) {
      std::fprintf(stderr, "the helper still holds rights: %s\n", rights.Text().c_str());
      return 11;
    }
    struct TSeen {
      const std::string* Marker;
      int Count = 0;
    } seen{&marker};
    for (int round = 0; round < 30 && seen.Count < 3; ++round) {
      SendToLoopback(marker, 3);
      source->Read(
          [](void* r, const TCapturedFrame& f) {
            auto& s = *static_cast<TSeen*>(r);
            if (HoldsPayload(f.Data, f.CapturedLength, *s.Marker)) ++s.Count;
          },
          &seen);
    }
    if (seen.Count < 3) {
      std::fprintf(stderr, "%d marker datagrams seen\n", seen.Count);
      return 12;
    }
    if (stream.Drain(nullptr, nullptr) < 0 || !source->Stats().Available) {
      std::fprintf(stderr, "no counters at the end: %s\n", source->LastError().c_str());
      return 13;
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "10 open failed, 11 rights kept, 12 no frames, 13 no counters";
}

// Without rights the open fails with libpcap's own reason, as an open in this process gives it.
TEST(CaptureHelper, WithoutRightsGivesLibpcapsReasonAsAnOpenHereDoes) {
  test::TProgramCopies copies;
  std::string why;
  if (copies.Copy(kHelper, false, why).empty()) GTEST_SKIP() << why;
  const int result = test::RunAsOrdinaryUser([&] {
    std::string message, reason, ownMessage, ownReason;
    if (HelperCaptureBackend(copies.Dir().string()).Open("lo", message, reason)) return 10;
    if (TLivePcapSource::Open("lo", true, ownMessage, ownReason)) return 11;
    std::fprintf(stderr, "helper: %s: %s\nhere:   %s: %s\n", message.c_str(), reason.c_str(),
                 ownMessage.c_str(), ownReason.c_str());
    return message == ownMessage && reason == ownReason && !reason.empty() ? 0 : 12;
  });
  EXPECT_EQ(result, 0) << "10 opened without rights, 11 opened here, 12 different reasons";
}

// The capture filter runs in the kernel: only the datagrams to port 9 come through, and a filter
// libpcap cannot compile fails the open with libpcap's reason.
TEST(CaptureHelper, CaptureFilterPassesOnlyWhatItTakes) {
  std::string why;
  if (!MayCapture(why)) GTEST_SKIP() << why;
  TLiveCaptureOptions options;
  options.BufferBytes = 1 << 20;
  options.Filter = "udp dst port 9";
  std::string message, reason;
  auto source = THelperStreamSource::Start(kHelper, "lo", options, message, reason);
  ASSERT_TRUE(source) << message << ": " << reason;
  const std::string marker = "tarn-helper-filter-" + std::to_string(::getpid());
  struct TSeen {
    const std::string* Marker;
    int Taken = 0;
    int Others = 0;
  } seen{&marker};
  for (int round = 0; round < 30 && seen.Taken < 3; ++round) {
    SendToLoopback(marker, 1, 10);  // not taken
    SendToLoopback(marker, 1);
    source->Read(
        [](void* r, const TCapturedFrame& f) {
          auto& s = *static_cast<TSeen*>(r);
          if (f.CapturedLength > 37 && (f.Data[36] << 8 | f.Data[37]) == 9) {
            if (HoldsPayload(f.Data, f.CapturedLength, *s.Marker)) ++s.Taken;
          } else {
            ++s.Others;
          }
        },
        &seen);
  }
  EXPECT_GE(seen.Taken, 3);
  EXPECT_EQ(seen.Others, 0);

  options.Filter = "udp dst port";
  EXPECT_FALSE(THelperStreamSource::Start(kHelper, "lo", options, message, reason));
  EXPECT_EQ(message, kBadCaptureFilterText);
  EXPECT_NE(reason.find("syntax error"), std::string::npos) << reason;
}

TEST(CaptureHelperConcurrency, LoopbackFramesReachOnPacketThroughTheHelper) {
  std::string why;
  if (!MayCapture(why)) GTEST_SKIP() << why;
  Tzniffer capture(HelperCaptureBackend(TARN_PROGRAM_DIR));
  const auto& names = capture.AdapterNames();
  const auto lo = std::find(names.begin(), names.end(), "lo");
  ASSERT_NE(lo, names.end());
  capture.SetAdapterIndex(static_cast<int32_t>(lo - names.begin()));
  const std::string marker = "tarn-helper-run-" + std::to_string(::getpid());
  std::atomic<int> seen{0};
  std::atomic<uint32_t> wire{0};
  capture.OnPacket = [&](const uint8_t* f, uint32_t captured, uint32_t w) {
    if (!HoldsPayload(f, captured, marker)) return;
    wire = w;
    ++seen;
  };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();
  for (int round = 0; round < 30 && seen < 5; ++round) {
    SendToLoopback(marker, 1);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(capture.Deactivate(message));
  EXPECT_GE(seen.load(), 5);
  EXPECT_EQ(wire.load(), 14 + 20 + 8 + marker.size());
  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  EXPECT_TRUE(capture.Statistics().Available);
  EXPECT_GE(capture.Statistics().Received, 5u);
}

}  // namespace
}  // namespace tarn
