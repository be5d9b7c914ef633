// The alerted frame store: bounded by bytes, oldest out first, found by id.
#include "logs/AlertFrameStore.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TAlertFrame Frame(uint32_t id, size_t size) {
  TAlertFrame f;
  f.Id = id;
  f.Seconds = 1000 + id;
  f.Bytes = std::string(size, static_cast<char>('a' + id % 26));
  return f;
}

TEST(AlertFrameStore, EvictsTheOldestFramesBeyondASmallLimit) {
  const uint64_t one = TAlertFrameStore::Cost(Frame(1, 100));
  TAlertFrameStore store(3 * one);
  for (uint32_t id = 1; id <= 5; ++id) store.Add(Frame(id, 100));
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_EQ(store.Bytes(), 3 * one);
  for (uint32_t id : {1u, 2u}) EXPECT_EQ(store.Find(id), nullptr) << id;
  for (uint32_t id : {3u, 4u, 5u}) {
    const TAlertFrame* f = store.Find(id);
    ASSERT_NE(f, nullptr) << id;
    EXPECT_EQ(f->Seconds, 1000 + id);
    EXPECT_EQ(f->Bytes, std::string(100, static_cast<char>('a' + id)));
  }
  EXPECT_EQ(store.Find(0), nullptr);
  EXPECT_EQ(store.Find(6), nullptr);

  // A bigger frame pushes out as many old ones as it needs.
  store.Add(Frame(6, 300));
  EXPECT_EQ(store.Find(4), nullptr);
  EXPECT_EQ(store.Find(5), nullptr);
  EXPECT_NE(store.Find(6), nullptr);
  EXPECT_LE(store.Bytes(), store.Limit());

  // Shrinking the limit evicts at once; a frame larger than the whole limit is not kept and
  // leaves the others alone.
  store.SetLimit(0);
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.Bytes(), 0u);
  store.SetLimit(3 * one);
  store.Add(Frame(7, 100));
  store.Add(Frame(8, 10000));
  EXPECT_NE(store.Find(7), nullptr);
  EXPECT_EQ(store.Find(8), nullptr);
}

// After the 32-bit ids run out they start again from 1: an old frame must not answer a new id.
TEST(AlertFrameStore, IdsThatStartAgainDropTheOlderFrames) {
  TAlertFrameStore store;
  store.Add(Frame(0xfffffffe, 10));
  store.Add(Frame(0xffffffff, 10));
  store.Add(Frame(1, 10));
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.Find(0xffffffff), nullptr);
  ASSERT_NE(store.Find(1), nullptr);
}

}  // namespace
}  // namespace tarn
