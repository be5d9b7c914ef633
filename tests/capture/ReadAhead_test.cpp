// The read-ahead thread: blocks come in file order and hold the whole file, and the reader can
// be stopped at any point, also while its thread waits for a free block; held blocks keep their
// bytes.
#include "capture/ReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tarn {
namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

std::string WriteFile(const test::TTempDir& dir, const std::vector<uint8_t>& bytes) {
  return dir.Write("data.bin", std::string(bytes.begin(), bytes.end()));
}

TEST(ReadAheadConcurrency, BlocksHoldTheFileInOrder) {
  test::TTempDir dir;
  for (const size_t size : {size_t{0}, size_t{4096}, size_t{3 * 65536 + 17}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> want = Pattern(size);
    const int fd = open(WriteFile(dir, want).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> got;
    {
      TReadAhead ahead(fd, 4096, 3, 64);
      while (TReadAhead::TBlock* block = ahead.Next()) {
        EXPECT_LE(block->Size, 4096u);
        got.insert(got.end(), block->Bytes, block->Bytes + block->Size);
        block->Bytes[-1] = 0xEE;  // the room in front belongs to the caller
        ahead.Release(block);
      }
      EXPECT_FALSE(ahead.Failed());
      EXPECT_EQ(ahead.Next(), nullptr);
    }
    close(fd);
    EXPECT_TRUE(got == want);
  }
}

TEST(ReadAheadConcurrency, StopsWhileItsThreadWaitsForAFreeBlock) {
  test::TTempDir dir;
  const int fd = open(WriteFile(dir, Pattern(1 << 20)).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int taken = 0; taken < 3; ++taken) {
    TReadAhead ahead(fd, 4096, 2, 0);
    for (int i = 0; i < taken; ++i) ASSERT_NE(ahead.Next(), nullptr);  // kept, never released
  }
  close(fd);
}

TEST(ReadAheadConcurrency, AReadErrorEndsTheBlocksAsFailed) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);  // read(2) on a folder fails with EISDIR
  ASSERT_GE(fd, 0);
  TReadAhead ahead(fd, 4096, 2, 0);
  EXPECT_EQ(ahead.Next(), nullptr);
  EXPECT_TRUE(ahead.Failed());
  close(fd);
}

// Held blocks keep their bytes after their Release until the last Unhold, and the ring grows
// meanwhile so that reading never waits on them: the whole file comes through a ring of two
// while every block stays held to the end.
TEST(ReadAheadConcurrency, HeldBlocksKeepTheirBytesUntilUnheld) {
  test::TTempDir dir;
  const std::vector<uint8_t> want = Pattern(40 * 4096 + 5);
  const int fd = open(WriteFile(dir, want).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    TReadAhead ahead(fd, 4096, 2, 0);
    std::vector<TReadAhead::TBlock*> held;
    while (TReadAhead::TBlock* block = ahead.Next()) {
      ASSERT_TRUE(ahead.CanHold());
      ahead.Hold(block);
      if (held.size() % 2 == 0) ahead.Hold(block);  // two holds, two unholds
      held.push_back(block);
      ahead.Release(block);
    }
    EXPECT_FALSE(ahead.Failed());
    std::vector<uint8_t> got;
    for (size_t i = 0; i < held.size(); ++i) {
      got.insert(got.end(), held[i]->Bytes, held[i]->Bytes + held[i]->Size);
      ahead.Unhold(held[i]);
      if (i % 2 == 0) ahead.Unhold(held[i]);
    }
    EXPECT_TRUE(got == want);
    EXPECT_EQ(held.size(), 41u);
  }
  close(fd);
}

}  // namespace
}  // namespace tarn
