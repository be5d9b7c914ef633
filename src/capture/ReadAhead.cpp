// The read-ahead thread and its ring of blocks.
#include "capture/ReadAhead.h"

#include <unistd.h>

#include <cerrno>

namespace tarn {

// The ring is raised to at least 2 blocks (1 becomes 2). Every block is allocated and put on free_
// before the thread starts, so Run begins with the whole ring to read into.
TReadAhead::TReadAhead(int fd, size_t blockSize, size_t blocks, size_t front)
    : fd_(fd), blockSize_(blockSize), front_(front), ring_(blocks < 2 ? 2 : blocks) {
  for (size_t i = 0; i < ring_; ++i) AddBlock();
  thread_ = std::thread([this] { Run(); });
}

void TReadAhead::AddBlock() {
  // Each allocation is front_ plus blockSize_ bytes, with Bytes pointing past the front room:
  // front 64 and block 4096 give 4160 bytes, with Bytes at offset 64.
  memory_.emplace_back(new uint8_t[front_ + blockSize_]);
  blocks_.emplace_back();
  blocks_.back().Bytes = memory_.back().get() + front_;
  free_.push_back(&blocks_.back());
}

TReadAhead::~TReadAhead() {
  Stop();
}

void TReadAhead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TReadAhead::Run() {
  for (;;) {
    TBlock* block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      block = free_.back();
      free_.pop_back();
    }
    size_t size = 0;
    bool failed = false;
    // A block is filled completely unless read reports end of file or an error; EINTR is retried.
    // A short block therefore happens only at the end.
    while (size < blockSize_) {
      const ssize_t n = read(fd_, block->Bytes + size, blockSize_ - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      size += static_cast<size_t>(n);
    }
    block->Size = size;
    std::lock_guard lock(mutex_);
    if (size > 0) ready_.push_back(block);
    // A short block ends the reader. If the block size is 4096 and the last reads give 1000 bytes
    // then 0, that 1000-byte block is queued and ended_ is set. An empty final block is not
    // queued, so Next returns null right after the last data.
    if (size < blockSize_) {
      ended_ = true;
      failed_ = failed;
    }
    changed_.notify_all();
    if (ended_) return;
  }
}

TReadAhead::TBlock* TReadAhead::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
  // Null comes only once the reader has ended and every queued block has been taken.
  if (ready_.empty()) return nullptr;
  TBlock* block = ready_.front();
  ready_.pop_front();
  return block;
}

void TReadAhead::Release(TBlock* block) {
  if (!block) return;
  {
    std::lock_guard lock(mutex_);
    if (block->Holds > 0) {
      // Held: it comes back with the last Unhold. Meanwhile the ring gets a block in its place,
      // so that the reader never waits on the caller's holds while the caller waits on it.
      block->Released = true;
      ++releasedHeld_;
      // The ring keeps ring_ blocks free to read into beside the held ones. With ring_ 4 and one
      // held block given back, five blocks are needed, so a fifth is added. A block reclaimed
      // later by Unhold is reused instead of growing again.
      if (blocks_.size() < ring_ + releasedHeld_) AddBlock();
    } else {
      free_.push_back(block);
    }
  }
  changed_.notify_all();
}

void TReadAhead::Hold(void* unit) {
  auto* block = static_cast<TBlock*>(unit);
  // Holds and held_ are touched without the mutex, since only the caller's thread uses them. held_
  // counts blocks, not holds, and CanHold compares it with kMaxHeldBlocks.
  if (block->Holds++ == 0) ++held_;
}

void TReadAhead::Unhold(void* unit) {
  auto* block = static_cast<TBlock*>(unit);
  if (--block->Holds > 0) return;
  --held_;
  {
    std::lock_guard lock(mutex_);
    // An unheld block that has not been released yet stays with the caller; its later Release puts
    // it on free_.
    if (!block->Released) return;
    block->Released = false;
    --releasedHeld_;
    free_.push_back(block);
  }
  changed_.notify_all();
}

bool TReadAhead::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace tarn
