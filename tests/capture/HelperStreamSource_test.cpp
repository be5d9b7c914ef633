// The capture helper's stream as the workstation reads it, against stand-in helpers (shell
// scripts writing prepared bytes): frames handed over as records arrive, also split across
// writes and of another link type; a stop hands over what the helper still writes and yields its
// counters; a helper that fails to open, ends by itself, writes garbage, cannot be run or ignores
// the stop is reported with its reason.
#include "capture/HelperStreamSource.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TFrameBuilder;
using test::TTempDir;

// A stand-in helper: a script named like the helper in a folder of its own; $D is that folder.
class TFakeHelper {
 public:
  explicit TFakeHelper(const std::string& body) {
    dir_.Write(kCaptureHelperName, "#!/bin/sh\nD=${0%/*}\n" + body + "\n");
    std::filesystem::permissions(Path(), std::filesystem::perms(0755));
  }
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
  std::string Path() const { return dir_.File(kCaptureHelperName); }
  std::string Dir() const { return dir_.Path().string(); }

 private:
  TTempDir dir_;
};

// A pcap stream of UDP frames from 10.0.0.1, 10.0.0.2, ...; second i has frame i.
std::string UdpStream(int frames, uint32_t snapLength = 262144) {
  TTempDir dir;
  {
    test::TPcapWriter writer(dir.File("s"), 1, snapLength);
    for (int i = 0; i < frames; ++i)
      writer.Add(TFrameBuilder::Udp().From("10.0.0." + std::to_string(i + 1)).Build(), 0,
                 1700000000 + i, static_cast<uint32_t>(10 * i));
  }
  return TTempDir::ReadAll(dir.File("s"));
}

size_t UdpRecordSize() {
  return 16 + TFrameBuilder::Udp().Build().size();
}

struct TReceived {
  std::vector<std::string> Lines;  // "source wire seconds.microseconds"
  static void Add(void* receiver, const TCapturedFrame& f) {
    auto& self = *static_cast<TReceived*>(receiver);
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlap.
    std::string line;
    if (f.CapturedLength >= 30) {
      for (int i = 26; i < 30; ++i) {
        if (i > 26) line += '.';
        line += std::to_string(f.Data[i]);
      }
    } else {
      line = "short";
    }
    line += ' ';
    line += std::to_string(f.WireLength);
    line += ' ';
    line += std::to_string(f.Seconds);
    line += '.';
    line += std::to_string(f.Microseconds);
    self.Lines.push_back(line);
  }
};

std::vector<std::string> ExpectedUdp(int frames) {
  std::vector<std::string> lines;
  const size_t wire = TFrameBuilder::Udp().Build().size();
  for (int i = 0; i < frames; ++i)
    lines.push_back("10.0.0." + std::to_string(i + 1) + " " + std::to_string(wire) + " " +
                    std::to_string(1700000000 + i) + "." + std::to_string(10 * i));
  return lines;
}

std::unique_ptr<THelperStreamSource> Start(const TFakeHelper& helper) {
  std::string message, reason;
  auto source = THelperStreamSource::Start(helper.Path(), "eth9", message, reason);
  EXPECT_TRUE(source) << message << ": " << reason;
  return source;
}

// Reads until n frames arrived or a read fails (at most a few seconds of empty reads).
int ReadFrames(THelperStreamSource& source, TReceived& received, size_t n) {
  for (int round = 0; round < 100 && received.Lines.size() < n; ++round)
    if (source.Read(&TReceived::Add, &received) < 0) return -1;
  return static_cast<int>(received.Lines.size());
}

// Three frames while capturing, two more written after the stop: a wake ends a waiting read
// without ending the stream, the drain ends the helper and hands over the other two, in order,
// and the helper's counters are there once it ended.
TEST(HelperStream, DrainHandsOverWhatTheHelperStillWritesAndItsCounters) {
  const std::string stream = UdpStream(5);
  const size_t cut = 24 + 3 * UdpRecordSize();
  TFakeHelper helper(
      "/bin/cat \"$D/head\"\n"
      "/bin/cat >/dev/null\n"
      "/bin/cat \"$D/tail\"\n"
      "echo 'tarn-capture: stats: 7 2 1' >&2");
  helper.Write("head", stream.substr(0, cut));
  helper.Write("tail", stream.substr(cut));
  auto source = Start(helper);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->LinkType(), DLT_EN10MB);
  TReceived received;
  ASSERT_EQ(ReadFrames(*source, received, 3), 3);
  EXPECT_FALSE(source->Stats().Available);

  source->Wake();
  EXPECT_EQ(source->Read(&TReceived::Add, &received), 0);
  EXPECT_FALSE(source->AtEnd());
  EXPECT_EQ(source->Drain(&TReceived::Add, &received), 2);
  EXPECT_TRUE(source->AtEnd());
  EXPECT_EQ(received.Lines, ExpectedUdp(5));
  const TCaptureStats stats = source->Stats();
  EXPECT_TRUE(stats.Available);
  EXPECT_EQ(stats.Received, 7u);
  EXPECT_EQ(stats.Dropped, 2u);
  EXPECT_EQ(stats.InterfaceDropped, 1u);
  EXPECT_EQ(source->Read(&TReceived::Add, &received), 0);
}

// A raw IP capture whose first record arrives in two writes: handed over once whole, with a
// synthesised Ethernet header.
TEST(HelperStream, RecordSplitAcrossWritesOfARawIpCapture) {
  const std::vector<uint8_t> ethernet = TFrameBuilder::Udp().From("10.9.8.7").Build();
  const std::vector<uint8_t> ip(ethernet.begin() + 14, ethernet.end());
  TTempDir dir;
  test::TPcapWriter(dir.File("s"), 101).Add(ip);
  TFakeHelper helper(
      "/usr/bin/head -c 40 \"$D/stream\"\n"
      "/bin/sleep 0.3\n"
      "/usr/bin/tail -c +41 \"$D/stream\"\n"
      "/bin/cat >/dev/null");
  helper.Write("stream", TTempDir::ReadAll(dir.File("s")));
  auto source = Start(helper);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->LinkType(), DLT_RAW);
  TReceived received;
  ASSERT_EQ(ReadFrames(*source, received, 1), 1);
  EXPECT_EQ(received.Lines[0], "10.9.8.7 " + std::to_string(ethernet.size()) + " 1700000000.0");
}

TEST(HelperStream, OpenFailuresCarryTheHelpersReason) {
  struct TCase {
    const char* Script;
    std::string Message;
    std::string Reason;
  };
  const TCase cases[] = {
      {"echo 'tarn-capture: message: Cannot set Device Filter to Promiscuous mode' >&2\n"
       "echo 'tarn-capture: reason: eth9: That operation is not supported' >&2\n"
       "exit 3",
       "Cannot set Device Filter to Promiscuous mode", "eth9: That operation is not supported"},
      {"echo 'something else' >&2; exit 5", "Cannot Open Adapter \"eth9\"",
       "the capture helper ended with exit status 5"},
      {"kill -9 $$", "Cannot Open Adapter \"eth9\"", "the capture helper was ended by signal 9"},
      {"echo 'no capture here, only a line of text'; /bin/cat >/dev/null",
       "Cannot Open Adapter \"eth9\"", "the capture helper's output is not a pcap stream"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    TFakeHelper helper(c.Script);
    std::string message, reason;
    EXPECT_FALSE(THelperStreamSource::Start(helper.Path(), "eth9", message, reason));
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(reason, c.Reason);
  }
}

TEST(HelperStream, AHelperThatCannotBeRunIsNamedWithTheReason) {
  TTempDir dir;
  dir.Write("not-executable", "#!/bin/sh\n");
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("missing"), "No such file or directory"},
      {dir.File("not-executable"), "Permission denied"},
  };
  for (const auto& [path, why] : cases) {
    std::string message, reason;
    EXPECT_FALSE(THelperStreamSource::Start(path, "lo", message, reason));
    EXPECT_EQ(message, "Cannot Open Adapter \"lo\"");
    EXPECT_EQ(reason, "the capture helper " + path + " cannot be run: " + why);
  }
}

// A helper that fails while capturing (the adapter went away), or a stream that turns to
// garbage: the frames before are handed over, then the read fails for good with the reason.
TEST(HelperStream, StreamEndingByItselfFailsTheReadWithTheReason) {
  const std::string two = UdpStream(2);
  std::string damaged = UdpStream(2, 64) + UdpStream(1).substr(24);
  damaged.replace(24 + 2 * UdpRecordSize() + 8, 4, std::string("\xff\x00\x00\x00", 4));
  struct TCase {
    const char* Script;
    std::string Stream;
    std::string Error;
    bool Counters;
  };
  const TCase cases[] = {
      {"/bin/cat \"$D/stream\"\n"
       "echo 'tarn-capture: reason: The interface disappeared' >&2\n"
       "echo 'tarn-capture: stats: 3 0 0' >&2\n"
       "exit 1",
       two, "The interface disappeared", true},
      {"/bin/cat \"$D/stream\"; exit 0", two, "the capture helper ended with exit status 0", false},
      {"/bin/cat \"$D/stream\"; /bin/cat >/dev/null", damaged,
       "the capture helper's stream is damaged: a record of 255 bytes exceeds the snapshot length",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    TFakeHelper helper(c.Script);
    helper.Write("stream", c.Stream);
    auto source = Start(helper);
    ASSERT_TRUE(source);
    TReceived received;
    EXPECT_EQ(ReadFrames(*source, received, 99), -1);
    EXPECT_EQ(received.Lines, ExpectedUdp(2));
    EXPECT_TRUE(source->AtEnd());
    EXPECT_EQ(source->LastError(), c.Error);
    EXPECT_EQ(source->Stats().Available, c.Counters);
  }
}

// A helper that ignores its closed input and holds its output open is killed, so that a stop
// cannot hang.
TEST(HelperStream, AHelperThatIgnoresTheStopIsKilled) {
  TFakeHelper helper("trap '' TERM INT\n/bin/cat \"$D/stream\"\nexec /bin/sleep 60");
  helper.Write("stream", UdpStream(1));
  auto source = Start(helper);
  ASSERT_TRUE(source);
  TReceived received;
  ASSERT_EQ(ReadFrames(*source, received, 1), 1);
  EXPECT_EQ(source->Drain(&TReceived::Add, &received), -1);
  EXPECT_TRUE(source->AtEnd());
  EXPECT_EQ(source->LastError(), "the capture helper was ended by signal 9");
}

// The workstation's path: Tzniffer over the helper backend; Deactivate returns with every frame
// the helper wrote handed to OnPacket, and the helper's counters as the run's statistics.
TEST(HelperStreamConcurrency, DeactivateHandsOverEveryFrameTheHelperWrote) {
  const std::string stream = UdpStream(5);
  const size_t cut = 24 + 3 * UdpRecordSize();
  TFakeHelper helper(
      "/bin/cat \"$D/head\"\n"
      "/bin/cat >/dev/null\n"
      "/bin/cat \"$D/tail\"\n"
      "echo 'tarn-capture: stats: 9 4 0' >&2");
  helper.Write("head", stream.substr(0, cut));
  helper.Write("tail", stream.substr(cut));
  Tzniffer capture(HelperCaptureBackend(helper.Dir()));
  if (capture.AdapterNames().empty()) GTEST_SKIP() << "no adapter listed on this machine";
  std::atomic<int> frames{0};
  capture.OnPacket = [&](const uint8_t*, uint32_t, uint32_t) { ++frames; };
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message << ": " << capture.LastReason();
  for (int i = 0; i < 300 && frames < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(frames.load(), 3);
  ASSERT_TRUE(capture.Deactivate(message));
  EXPECT_EQ(frames.load(), 5);
  EXPECT_EQ(capture.ErrorCount(), 0u) << capture.LastError();
  const TCaptureStats stats = capture.Statistics();
  EXPECT_TRUE(stats.Available);
  EXPECT_EQ(stats.Received, 9u);
  EXPECT_EQ(stats.Dropped, 4u);
}

}  // namespace
}  // namespace tarn
