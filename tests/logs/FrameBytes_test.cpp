// Alerted frames copied into shared slabs: exact copies across slab ends, slabs used again once
// their frames are gone, and frames that outlive the copier or are dropped on another thread.
#include "logs/FrameBytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

TEST(FrameBytes, CopiesStayExactAcrossSlabEndsAndOutliveTheirCopier) {
  std::vector<std::pair<TFrameBytes, std::string>> kept;
  {
    TFrameSlabs slabs;
    // Sizes that fill slabs unevenly, one frame larger than a slab, and empty ones.
    const size_t sizes[] = {1,
                            15,
                            16,
                            17,
                            1514,
                            65535,
                            0,
                            262144,
                            TFrameSlabs::kSlabBytes + 7,
                            TFrameSlabs::kSlabBytes - 1,
                            9000};
    for (int round = 0; round < 40; ++round)
      for (size_t size : sizes) {
        const std::string bytes = Pattern(size, round);
        kept.emplace_back(slabs.Copy(bytes.data(), bytes.size()), bytes);
      }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].first.size(), kept[i].second.size()) << i;
    ASSERT_TRUE(kept[i].first == kept[i].second) << i;
  }
  // A copy of its own compares and converts the same way.
  const TFrameBytes own(std::string("abc"));
  EXPECT_EQ(std::string_view(own), "abc");
  EXPECT_TRUE(TFrameBytes().empty());
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A store that keeps the newest frames and drops the oldest, as the frame store does: once the
// first slabs are filled, frames go on into the same few slabs and touch no new memory.
TEST(FrameBytes, AStoreThatDropsItsOldestFramesTakesNoNewMemory) {
  TFrameSlabs slabs;
  const std::string bytes = Pattern(1500, 1);
  std::vector<TFrameBytes> window(1000);  // a ring: the newest 1000 frames, 1.5 MB
  std::set<uintptr_t> slabsSeen;
  long faultsBefore = 0;
  for (size_t i = 0; i < 100000; ++i) {  // 150 MB through the window
    if (i == 20000) faultsBefore = MinorFaults();
    TFrameBytes& slot = window[i % window.size()];
    slot = slabs.Copy(bytes.data(), bytes.size());
    ASSERT_TRUE(slot == bytes);
    slabsSeen.insert(reinterpret_cast<uintptr_t>(slot.data()) &
                     ~uintptr_t{TFrameSlabs::kSlabBytes - 1});
  }
  EXPECT_LT(MinorFaults() - faultsBefore, 20) << "the later frames should reuse the slabs";
  EXPECT_LE(slabsSeen.size(), 2 + TFrameSlabs::kKeptSlabs);
}

// The capture worker copies while the window's thread drops the oldest frames, as the frame
// store does. Also run under ThreadSanitizer.
TEST(FrameBytesConcurrency, FramesDroppedOnAnotherThreadWhileCopying) {
  TFrameSlabs slabs;
  std::mutex mutex;
  std::deque<std::pair<TFrameBytes, int>> waiting;
  std::atomic<bool> done{false};
  std::atomic<int> checked{0};
  std::thread dropper([&] {
    for (;;) {
      std::pair<TFrameBytes, int> f;
      bool got = false;
      {
        std::lock_guard lock(mutex);
        if (waiting.empty() && done) return;
        if (!waiting.empty()) {
          f = std::move(waiting.front());
          waiting.pop_front();
          got = true;
        }
      }
      if (!got) {
        std::this_thread::yield();
        continue;
      }
      if (f.first == Pattern(f.first.size(), f.second)) ++checked;
    }
  });
  constexpr int kFrames = 20000;
  for (int i = 0; i < kFrames; ++i) {
    const std::string bytes = Pattern(64 + static_cast<size_t>(i % 1400), i);
    TFrameBytes copy = slabs.Copy(bytes.data(), bytes.size());
    std::lock_guard lock(mutex);
    waiting.emplace_back(std::move(copy), i);
  }
  done = true;
  dropper.join();
  EXPECT_EQ(checked.load(), kFrames);
}

}  // namespace
}  // namespace tarn
