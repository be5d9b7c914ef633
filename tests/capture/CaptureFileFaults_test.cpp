// Damaged and foreign capture files read through the capture engine and the packet pipeline, as
// a capture of the workstation runs them: the frames before the damage are decoded, matched and
// counted, the damage is reported, and nothing crashes or hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "analysis/ProtocolNames.h"
#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"
#include "pipeline/PacketPipeline.h"
#include "support/CaptureEnd.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

struct TRun {
  bool Activated = false;
  std::string Message, Reason;
  uint64_t Frames = 0, Alerts = 0, Bytes = 0, Errors = 0;
  std::string LastError;
};

// One rule for every TCP frame and one for the word "attack" at the end of the test frames.
std::shared_ptr<const TRulesetSnapshot> Rules() {
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  set.Rules.Add().Protocol = 6;
  TIdsRule& content = set.Rules.Add();
  content.Protocol = 6;
  content.Content = "attack";
  return MakeSnapshot(std::move(sets));
}

TRun Capture(const std::string& path) {
  TCaptureCounters counters;
  TProtocolNames names("/nonexistent/prtdef32.dll");
  TPacketPipeline pipeline(counters, names);
  pipeline.SetRulesets(Rules());
  Tzniffer capture(CaptureFileBackend(path));
  capture.OnPacket = [&](const uint8_t* f, uint32_t captured, uint32_t wire) {
    pipeline.HandlePacket(f, captured, wire);
  };
  test::TCaptureEnd end(capture);
  TRun run;
  run.Activated = capture.Activate(run.Message);
  run.Reason = capture.LastReason();
  if (run.Activated) {
    EXPECT_TRUE(end.Wait()) << path << " never ended";
  }
  std::string stopMessage;
  capture.Deactivate(stopMessage);
  run.Frames = counters.PacketCount;
  run.Alerts = counters.AlertCount;
  run.Bytes = counters.ByteCount;
  run.Errors = capture.ErrorCount();
  run.LastError = capture.LastError();
  return run;
}

std::vector<uint8_t> Frame(int i) {
  return test::TFrameBuilder::Tcp()
      .From("10.0.0.1", static_cast<uint16_t>(1000 + i))
      .To("10.0.0.2")
      .Payload("an attack")
      .Build();
}

// Three whole frames, every one matching both rules; the cases below damage this file.
std::string GoodCapture(const test::TTempDir& dir, uint32_t snapLength = 262144,
                        uint32_t captured = 0) {
  const std::string path = dir.File("good.pcap");
  test::TPcapWriter writer(path, 1, snapLength);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> f = Frame(i);
    const auto wire = static_cast<uint32_t>(f.size());
    if (captured) f.resize(captured);
    writer.Add(f, wire);
  }
  return path;
}

void PutLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(CaptureFileFaults, FramesBeforeTheDamageAreProcessedAndTheDamageReported) {
  test::TTempDir dir;
  const std::string good = test::TTempDir::ReadAll(GoodCapture(dir));
  const size_t frame = Frame(0).size(), record = 16 + frame;
  ASSERT_EQ(good.size(), 24 + 3 * record);
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t frames, alerts;
    bool damaged;
  };
  std::string hugeLength = good;
  PutLe32(hugeLength, 24 + record + 8, 0x7fffffff);  // second record's captured length
  std::string zeroLength = good.substr(0, 24 + 16);
  PutLe32(zeroLength, 24 + 8, 0);
  zeroLength += zeroLength.substr(24) + zeroLength.substr(24);
  const Case cases[] = {
      {"whole file", good, 3, 6, false},
      {"cut inside the last frame", good.substr(0, good.size() - 10), 2, 4, true},
      {"cut inside the last record header", good.substr(0, 24 + 2 * record + 8), 2, 4, true},
      {"only the file header", good.substr(0, 24), 0, 0, false},
      {"record longer than any frame", hugeLength, 1, 2, true},
      {"records of zero captured bytes", zeroLength, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Capture(dir.Write("case.pcap", c.bytes));
    ASSERT_TRUE(run.Activated) << run.Message << ": " << run.Reason;
    EXPECT_EQ(run.Frames, c.frames);
    EXPECT_EQ(run.Alerts, c.alerts);
    EXPECT_EQ(run.Errors > 0, c.damaged) << run.LastError;
    EXPECT_EQ(run.LastError.empty(), !c.damaged);
  }
}

TEST(CaptureFileFaults, SnapshotShorterThanTheFramesMatchesOnlyCapturedBytes) {
  test::TTempDir dir;
  const uint32_t wire = static_cast<uint32_t>(Frame(0).size());
  // 40 bytes hold the protocol and the addresses but not the payload with "attack".
  const TRun run = Capture(GoodCapture(dir, 40, 40));
  ASSERT_TRUE(run.Activated) << run.Reason;
  EXPECT_EQ(run.Frames, 3u);
  EXPECT_EQ(run.Alerts, 3u);        // the TCP rule only
  EXPECT_EQ(run.Bytes, 3u * wire);  // counted by the length on the wire
  EXPECT_EQ(run.Errors, 0u);
}

TEST(CaptureFileFaults, WhatIsNoCaptureFileIsRefusedWithTheReason) {
  test::TTempDir dir;
  std::string pcapng("\x0a\x0d\x0d\x0a\xff\xff\xff\x7f\x4d\x3c\x2b\x1a", 12);
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", dir.Write("empty.pcap", "")},
      {"text", dir.Write("text.pcap", "alert tcp any any -> any any (msg:\"x\";)\n")},
      {"half a file header", dir.Write("half.pcap", std::string("\xd4\xc3\xb2\xa1\x02\x00", 6))},
      {"pcapng block of absurd length", dir.Write("bad.pcapng", pcapng + std::string(20, '\0'))},
      {"folder", dir.Path().string()},
      {"missing file", dir.File("missing.pcap")},
  };
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    const TRun run = Capture(path);
    EXPECT_FALSE(run.Activated);
    EXPECT_EQ(run.Message, "Cannot Open Adapter \"" + path + "\"");
    EXPECT_FALSE(run.Reason.empty());
    EXPECT_EQ(run.Frames, 0u);
  }
}

TEST(CaptureFileFaults, HostileRealCaptureIsReadToTheEnd) {
  const std::string path = std::string(TARN_SHARED_TESTDATA) + "/pcap/fuzz_l2tp_snaplen58.pcap";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared test capture missing: " << path;
  // Snapshot length 58, wire lengths of 262144 and two frames of 8 bytes.
  const TRun run = Capture(path);
  ASSERT_TRUE(run.Activated) << run.Reason;
  EXPECT_EQ(run.Frames, 20u);
  EXPECT_EQ(run.Bytes, 20u * 262144u);
  EXPECT_EQ(run.Errors, 0u) << run.LastError;
}

}  // namespace
}  // namespace tarn
