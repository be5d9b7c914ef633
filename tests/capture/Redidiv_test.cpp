// The capture object over capture files and scripted sources: adapter selection, the messages of
// misuse, frame delivery in order with the end notification, a stop that wakes a waiting read and
// still hands over what the source held, and a source that fails for good ending the run.
#include "capture/Redidiv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/CaptureEnd.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

enum class TScript {
  Waits,         // each read waits (up to 10 s) for Wake; two frames are held back for Drain
  FailsAgain,    // every read fails, the source stays readable
  FailsForGood,  // the first read fails and ends the source, as an adapter that went away
};

class TScriptedSource : public TPacketSource {
 public:
  static constexpr int kHeldFrames = 2;

  explicit TScriptedSource(TScript script) : script_(script) {}
  int Read(TFrameDispatch, void*) override {
    if (script_ != TScript::Waits) {
      ended_ = script_ == TScript::FailsForGood;
      return -1;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, 10s, [this] { return woken_; });
    woken_ = false;
    return 0;
  }
  bool AtEnd() const override { return ended_; }
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }
  int Drain(TFrameDispatch dispatch, void* receiver) override {
    for (int i = 0; i < kHeldFrames; ++i) {
      dispatch(receiver, {held_.data(), static_cast<uint32_t>(held_.size()),
                          static_cast<uint32_t>(held_.size())});
    }
    return kHeldFrames;
  }
  const std::string& LastError() const override { return error_; }
  int LinkType() const override { return 1; }

 private:
  TScript script_;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::string error_ = "device went away";
  std::vector<uint8_t> held_ = test::TFrameBuilder::Udp().Build();
};

TCaptureBackend ScriptedBackend(std::vector<std::string> names, TScript script = TScript::Waits) {
  TCaptureBackend backend;
  backend.ListAdapters = [names](std::string&) {
    std::vector<TAdapter> list;
    for (const auto& n : names) list.push_back({n, "desc " + n});
    return list;
  };
  backend.Open = [script](const std::string&, std::string&, std::string&) {
    return std::make_unique<TScriptedSource>(script);
  };
  return backend;
}

std::string WriteCapture(const test::TTempDir& dir, int frames) {
  const std::string path = dir.File("c.pcap");
  test::TPcapWriter writer(path);
  for (int i = 0; i < frames; ++i) {
    writer.Add(test::TFrameBuilder::Udp().To("10.0.0.2", static_cast<uint16_t>(i)).Build(), 0,
               1700000000 + i);
  }
  return path;
}

TEST(Tzniffer, AdapterIndexStaysWithinTheList) {
  Tzniffer capture(ScriptedBackend({"eth0", "lo"}));
  ASSERT_EQ(capture.AdapterNames(), (std::vector<std::string>{"eth0", "lo"}));
  EXPECT_EQ(capture.AdapterDescriptions(), (std::vector<std::string>{"desc eth0", "desc lo"}));
  EXPECT_EQ(capture.AdapterIndex(), 0);
  const std::pair<int32_t, int32_t> steps[] = {{1, 1}, {-1, 1}, {2, 1}, {0, 0}, {2, 0}};
  for (const auto& [requested, expected] : steps) {
    capture.SetAdapterIndex(requested);
    EXPECT_EQ(capture.AdapterIndex(), expected) << "after " << requested;
  }
}

TEST(Tzniffer, MisuseGivesItsMessages) {
  test::TTempDir dir;
  Tzniffer capture(CaptureFileBackend(WriteCapture(dir, 1)));
  std::string message;
  EXPECT_FALSE(capture.Deactivate(message));
  EXPECT_EQ(message, "Snooping not active");

  // The adapter is opened first, then the handler is missed: it must be closed again, or no
  // later Activate could succeed.
  EXPECT_FALSE(capture.Activate(message));
  EXPECT_EQ(message, "No Packet Read Callback function assigned");
  EXPECT_FALSE(capture.Active());

  capture.OnPacket = [](const uint8_t*, uint32_t, uint32_t) {};
  ASSERT_TRUE(capture.Activate(message)) << message;
  EXPECT_TRUE(capture.Active());
  EXPECT_FALSE(capture.Activate(message));
  EXPECT_EQ(message, "Snooping already activated");
  EXPECT_TRUE(capture.Deactivate(message));
  EXPECT_FALSE(capture.Active());
  EXPECT_FALSE(capture.Deactivate(message));
  EXPECT_EQ(message, "Snooping not active");
}

TEST(Tzniffer, AdapterThatCannotBeOpenedIsNamedWithTheReason) {
  test::TTempDir dir;
  Tzniffer capture(CaptureFileBackend(dir.File("absent.pcap")));
  capture.OnPacket = [](const uint8_t*, uint32_t, uint32_t) {};
  std::string message;
  EXPECT_FALSE(capture.Activate(message));
  EXPECT_EQ(message, "Cannot Open Adapter \"" + dir.File("absent.pcap") + "\"");
  EXPECT_FALSE(capture.LastReason().empty());
  EXPECT_FALSE(capture.Active());

  Tzniffer empty(ScriptedBackend({}));
  EXPECT_FALSE(empty.RefreshAdapters(message));
  EXPECT_FALSE(empty.Activate(message));
  EXPECT_EQ(message, "Cannot Open Adapter \"\"");
}

TEST(TznifferConcurrency, DeliversEveryFrameInOrderAndNotifiesTheEnd) {
  test::TTempDir dir;
  Tzniffer capture(CaptureFileBackend(WriteCapture(dir, 600)));
  std::vector<int> ports;
  std::vector<int64_t> stamps;
  std::atomic<int> inHandler{0};
  bool overlapped = false;
  capture.OnPacket = [&](const uint8_t* f, uint32_t captured, uint32_t wire) {
    if (inHandler.fetch_add(1) != 0) overlapped = true;
    EXPECT_EQ(captured, wire);
    ports.push_back(f[36] << 8 | f[37]);
    stamps.push_back(capture.CurrentFrame().Seconds);
    inHandler.fetch_sub(1);
  };
  test::TCaptureEnd end(capture);
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  ASSERT_TRUE(end.Wait());
  EXPECT_TRUE(capture.Active());  // until the owner collects it
  EXPECT_TRUE(capture.Deactivate(message));
  EXPECT_EQ(end.Count(), 1);
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(ports.size(), 600u);
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(ports[i], i);
    ASSERT_EQ(stamps[i], 1700000000 + i);
  }
  EXPECT_EQ(capture.ErrorCount(), 0u);
}

// A capture file read in place of the adapter (there is none here); held between two reads
// while suspended and read on from there, every frame once; an adapter cannot be suspended.
TEST(TznifferConcurrency, CaptureFileReadsInPlaceOfTheAdapterAndHoldsWhileSuspended) {
  test::TTempDir dir;
  TCaptureBackend none;
  none.ListAdapters = [](std::string&) { return std::vector<TAdapter>{}; };
  none.Open = [](const std::string&, std::string&, std::string&) {
    return std::unique_ptr<TPacketSource>();
  };
  Tzniffer capture(none);
  std::string message;
  EXPECT_FALSE(capture.Suspend(true));  // nothing runs
  capture.SetCaptureFile(WriteCapture(dir, 30000));
  std::atomic<int> frames{0};
  std::vector<int> ports;
  capture.OnPacket = [&](const uint8_t* f, uint32_t, uint32_t) {
    ports.push_back(f[36] << 8 | f[37]);
    ++frames;
  };
  test::TCaptureEnd end(capture);
  ASSERT_TRUE(capture.Activate(message)) << message;
  ASSERT_TRUE(capture.Suspend(true));
  std::this_thread::sleep_for(50ms);  // the read under way ends
  const int held = frames.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(frames.load(), held);
  EXPECT_TRUE(capture.Suspended());
  ASSERT_TRUE(capture.Suspend(false));
  ASSERT_TRUE(end.Wait());
  const TReadProgress progress = capture.Progress();
  EXPECT_GT(progress.Total, 0u);
  EXPECT_EQ(progress.Done, progress.Total);
  EXPECT_TRUE(capture.Deactivate(message));
  ASSERT_EQ(ports.size(), 30000u);
  for (int i = 0; i < 30000; ++i) ASSERT_EQ(ports[static_cast<size_t>(i)], i);
  EXPECT_FALSE(capture.Suspend(true));  // no longer active
}

TEST(TznifferConcurrency, ThrowingHandlerCostsOnlyItsFrame) {
  test::TTempDir dir;
  Tzniffer capture(CaptureFileBackend(WriteCapture(dir, 5)));
  std::atomic<int> calls{0};
  std::atomic<bool> ended{false};
  capture.OnPacket = [&](const uint8_t*, uint32_t, uint32_t) {
    if (++calls == 2) throw std::runtime_error("bad frame");
  };
  capture.OnTerminate = [&] { ended = true; };
  std::string message;
  ASSERT_TRUE(capture.Activate(message));
  for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(capture.Deactivate(message));
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(capture.ErrorCount(), 1u);
  EXPECT_EQ(capture.LastError(), "OnPacket: bad frame");
}

// Stop wakes the waiting read, and what the source still held is handed over before
// Deactivate returns.
TEST(TznifferConcurrency, StopWakesAWaitingReadAndHandsOverWhatWasHeld) {
  Tzniffer capture(ScriptedBackend({"eth0"}));
  std::atomic<int> frames{0};
  capture.OnPacket = [&](const uint8_t*, uint32_t, uint32_t) { ++frames; };
  std::string message;
  ASSERT_TRUE(capture.Activate(message));
  std::this_thread::sleep_for(50ms);  // let the worker enter its read
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(capture.Deactivate(message));
  // A hang check: the scripted read would otherwise wait 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(frames, TScriptedSource::kHeldFrames);
  EXPECT_EQ(capture.Failure(), "");
}

// A source that failed for good ends the worker by itself; the owner learns why, until the next
// run (here on a healthy source) starts.
TEST(TznifferConcurrency, SourceThatFailsForGoodEndsTheWorkerWithItsReason) {
  TCaptureBackend backend = ScriptedBackend({"eth0"});
  int opens = 0;
  backend.Open = [&opens](const std::string&, std::string&, std::string&) {
    return std::make_unique<TScriptedSource>(opens++ == 0 ? TScript::FailsForGood : TScript::Waits);
  };
  Tzniffer capture(backend);
  std::atomic<int> frames{0};
  capture.OnPacket = [&](const uint8_t*, uint32_t, uint32_t) { ++frames; };
  test::TCaptureEnd end(capture);
  std::string message;
  ASSERT_TRUE(capture.Activate(message)) << message;
  ASSERT_TRUE(end.Wait()) << "the worker kept reading";
  const std::string failure = "Read Error: PacketRecievePacket failed: device went away";
  EXPECT_TRUE(capture.Active()) << "until the owner collects it";
  EXPECT_EQ(capture.Failure(), failure);
  EXPECT_TRUE(capture.Deactivate(message));
  EXPECT_EQ(capture.Failure(), failure);
  EXPECT_EQ(frames, 0) << "a failed source holds nothing to hand over";

  ASSERT_TRUE(capture.Activate(message)) << message;
  EXPECT_TRUE(capture.Deactivate(message));
  EXPECT_EQ(capture.Failure(), "");
}

TEST(TznifferConcurrency, FailingReadsAreCountedWithoutSpinning) {
  Tzniffer capture(ScriptedBackend({"eth0"}, TScript::FailsAgain));
  capture.OnPacket = [](const uint8_t*, uint32_t, uint32_t) {};
  std::string message;
  ASSERT_TRUE(capture.Activate(message));
  std::this_thread::sleep_for(350ms);
  ASSERT_TRUE(capture.Deactivate(message));
  EXPECT_GE(capture.ErrorCount(), 1u);
  // One retry per read timeout; a loop without a pause would count into the millions.
  EXPECT_LT(capture.ErrorCount(), 50u);
  EXPECT_EQ(capture.LastError(), "Read Error: PacketRecievePacket failed: device went away");
  EXPECT_EQ(capture.Failure(), "") << "a source that may recover does not end the run";
}

}  // namespace
}  // namespace tarn
