// Live capture on the loopback interface: datagrams and a TCP connection sent by the test to
// 127.0.0.1 arrive in OnPacket and are caught by a rule; stop is prompt and loses none of the
// frames taken in before it; the adapter list offers capture interfaces only. Needs capture
// rights (root or cap_net_raw,cap_net_admin).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "capture/Adapters.h"
#include "capture/CaptureHandle.h"
#include "capture/Redidiv.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

// Skips the calling test when loopback cannot be opened for capture.
#define SKIP_WITHOUT_CAPTURE_RIGHTS()                                                              \
  do {                                                                                             \
    std::string message_, reason_;                                                                 \
    auto handle_ = CaptureOpen("lo", true, message_, &reason_);                                    \
    if (!handle_)                                                                                  \
      GTEST_SKIP() << "live capture needs root or cap_net_raw,cap_net_admin: " << message_ << ": " \
                   << reason_;                                                                     \
  } while (0)

// The position of "lo" in the adapter list, or -1 when it is absent; the tests pass it to
// SetAdapterIndex.
int LoopbackIndex(const Tzniffer& capture) {
  const auto& names = capture.AdapterNames();
  const auto it = std::find(names.begin(), names.end(), "lo");
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// OnPacket may be called from the capture worker while the test thread polls Frames or calls
// Clear, so every access takes the mutex.
class TFrameLog {
 public:
  void Add(const uint8_t* f, uint32_t captured, uint32_t wire) {
    std::lock_guard lock(mutex_);
    // Copies the captured bytes, so a log entry does not depend on f once the callback returns.
    frames_.emplace_back(std::vector<uint8_t>(f, f + captured), wire);
  }
  // Returns a copy made under the lock, so the caller can walk it while new frames keep arriving.
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }

 private:
  // Mutable so that the const Frames can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> frames_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

TEST(LiveCapture, AdapterListOffersCaptureInterfacesOnly) {
  SKIP_WITHOUT_CAPTURE_RIGHTS();
  std::string reason;
  const auto adapters = ListCaptureAdapters(&reason);
  ASSERT_FALSE(adapters.empty()) << reason;
  bool sawAny = false, sawLo = false;
  for (const TAdapter& a : adapters) {
    sawAny |= a.Name == "any";
    sawLo |= a.Name == "lo";
    for (const char* pseudo : {"dbus", "bluetooth", "nflog", "nfqueue", "usbmon"}) {
      // rfind with position 0 matches only at the start, so this fails for any adapter whose name
      // begins with a pseudo-device prefix.
      EXPECT_NE(a.Name.rfind(pseudo, 0), 0u) << a.Name;
    }
  }
  EXPECT_TRUE(sawAny);
  EXPECT_TRUE(sawLo);
  const auto lo = std::find_if(adapters.begin(), adapters.end(),
                               [](const TAdapter& a) { return a.Name == "lo"; });
  // The description is the name followed by its IPv4 address in parentheses.
  EXPECT_EQ(lo->Description, "lo (127.0.0.1)");
}

TEST(LiveCaptureConcurrency, LoopbackTrafficReachesOnPacketAndARule) {
  SKIP_WITHOUT_CAPTURE_RIGHTS();
  Tzniffer capture;
  const int lo = LoopbackIndex(capture);
  ASSERT_GE(lo, 0);
  capture.SetAdapterIndex(lo);
  TFrameLog log;
  capture.OnPacket = [&](const uint8_t* f, uint32_t c, uint32_t w) { log.Add(f, c, w); };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();

  // The process id makes the payload unique, so frames from other traffic on lo cannot match the
  // rule.
  const std::string marker = "tarn-probe-" + std::to_string(::getpid());
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof any;
  // Reads back the port that bind chose for port 0.
  getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len);
  const uint16_t tcpPort = ntohs(any.sin_port);

  TIdsRulesets sets;
  // The rule asks for UDP (protocol 17) frames that contain the marker.
  TIdsRule& rule = sets.Add().Rules.Add();
  rule.Protocol = 17;
  rule.Content = marker;
  rule.Msg = "probe";

  bool caught = false, sawSyn = false;
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Loopback(tcpPort);
  // The handshake runs during connect while capture is already active, so its frames to tcpPort
  // should already be in the log before the loop; the listener never calls accept.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // Up to 30 rounds of 100 ms, resending the datagram in each round, until both kinds of traffic
  // have been seen.
  for (int round = 0; round < 30 && !(caught && sawSyn); ++round) {
    sockaddr_in dest = Loopback(9);  // discard; nobody needs to listen
    sendto(udp, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    std::this_thread::sleep_for(100ms);
    // Each round decodes the whole log again, so frames seen in earlier rounds are matched again
    // too.
    for (const auto& [bytes, wire] : log.Frames()) {
      const TDecodedPacket p = DecodeFrame(bytes.data(), bytes.size(), wire);
      std::vector<TRuleHit> hits;
      MatchRules(sets, p, "127.0.0", hits);
      if (!hits.empty()) {
        caught = true;
        EXPECT_EQ(p.SourceAddress, "127.0.0.1");
        EXPECT_EQ(p.DestAddress, "127.0.0.1");
        // 14 Ethernet + 20 IPv4 header without options + 8 UDP + payload; a marker of 16 bytes
        // gives 58.
        EXPECT_EQ(wire, 14 + 20 + 8 + marker.size());
      }
      // Any TCP frame to the listener's port counts, not just the SYN.
      if (p.Protocol == 6 && p.DestPort == std::to_string(tcpPort)) sawSyn = true;
    }
  }
  close(client);
  close(listener);
  close(udp);
  ASSERT_TRUE(capture.Deactivate(message));
  EXPECT_TRUE(caught) << "the datagram with " << marker << " was not seen";
  EXPECT_TRUE(sawSyn) << "the TCP connection to port " << tcpPort << " was not seen";
  // Statistics are read after Deactivate and must still be reported.
  EXPECT_TRUE(capture.Statistics().Available);
  EXPECT_GE(capture.Statistics().Received, 1u);
}

// Datagrams that reached their receiver just before the stop have passed the capture tap, but
// the kernel may not have handed their ring block over yet: Deactivate still returns only once
// every one of them was handed to OnPacket.
TEST(LiveCaptureConcurrency, StopHandsOverEveryFrameTakenInBeforeIt) {
  SKIP_WITHOUT_CAPTURE_RIGHTS();
  Tzniffer capture;
  const int lo = LoopbackIndex(capture);
  ASSERT_GE(lo, 0);
  capture.SetAdapterIndex(lo);
  TFrameLog log;
  capture.OnPacket = [&](const uint8_t* f, uint32_t c, uint32_t w) { log.Add(f, c, w); };

  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(0);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  socklen_t len = sizeof to;
  getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &len);
  // The receive timeout only keeps recv from blocking forever if a datagram is lost.
  const timeval patience{10, 0};  // a hang guard only
  setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  const std::string marker = "tarn-last-read-" + std::to_string(::getpid()) + "-";

  constexpr int kDatagrams = 40;
  // The same capture object is activated and stopped three times; the numbering continues across
  // runs, so run 2 sends numbers 80 to 119.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::string message;
    ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();
    std::vector<std::string> sent;
    for (int i = 0; i < kDatagrams; ++i) {
      sent.push_back(marker + std::to_string(run * kDatagrams + i));
      sendto(sender, sent.back().data(), sent.back().size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
    }
    char buffer[256];
    // All 40 datagrams have been received before the stop, so each one has passed loopback and
    // must be handed to OnPacket by the time Deactivate returns.
    for (int i = 0; i < kDatagrams; ++i) ASSERT_GT(recv(receiver, buffer, sizeof buffer, 0), 0);
    ASSERT_TRUE(capture.Deactivate(message));

    std::vector<std::string> seen;
    for (const auto& [bytes, wire] : log.Frames()) {
      const std::string text(bytes.begin(), bytes.end());
      const size_t at = text.find(marker);
      // The payload is the last part of the frame, so the rest of the text from the marker on is
      // the datagram that was sent.
      if (at != std::string::npos) seen.push_back(text.substr(at));
    }
    // Cleared so that the next run compares only its own frames.
    log.Clear();
    // Exact equality: a lost, duplicated or reordered datagram fails the run.
    EXPECT_EQ(seen, sent);
  }
  close(sender);
  close(receiver);
}

TEST(LiveCaptureConcurrency, StopWithoutTrafficIsPrompt) {
  SKIP_WITHOUT_CAPTURE_RIGHTS();
  // "any" as well: its cooked frames take the framer's path.
  for (const char* device : {"lo", "any"}) {
    SCOPED_TRACE(device);
    Tzniffer capture;
    const auto& names = capture.AdapterNames();
    const auto it = std::find(names.begin(), names.end(), device);
    ASSERT_NE(it, names.end());
    capture.SetAdapterIndex(static_cast<int32_t>(it - names.begin()));
    // An empty handler, because Activate refuses to start without one.
    capture.OnPacket = [](const uint8_t*, uint32_t, uint32_t) {};
    std::string message;
    ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();
    // Gives the worker time to enter a read that has no traffic to return.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture.Deactivate(message));
    // A hang check, not a speed test: a read that ignores the stop request never returns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

TEST(Adapters, OffersNetworkInterfacesThatCarryIp) {
  // Name, hardware type and whether the adapter should be offered; the decision depends on both,
  // so can0 and wlan0mon are refused because of their type, and the pseudo-device names are
  // refused even with type -1.
  const std::tuple<const char*, int, bool> cases[] = {
      {"any", -1, true},
      {"eth0", 1, true},
      {"lo", 772, true},
      {"tun0", 65534, true},
      {"wg0", 65534, true},
      {"dbus-system", -1, false},
      {"bluetooth-monitor", -1, false},
      {"nflog", -1, false},
      {"nfqueue", -1, false},
      {"usbmon1", -1, false},
      {"can0", 280, false},
      {"wlan0mon", 803, false},
  };
  for (const auto& [name, type, offered] : cases) {
    EXPECT_EQ(IsCaptureAdapter(name, type), offered) << name << " type " << type;
  }
  // The type found for a real interface; an unknown name or one with a path component yields -1.
  EXPECT_EQ(InterfaceHardwareType("lo"), 772);
  EXPECT_EQ(InterfaceHardwareType("../lo"), -1);
  EXPECT_EQ(InterfaceHardwareType("tarn-no-such0"), -1);
}

}  // namespace
}  // namespace tarn
