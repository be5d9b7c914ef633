// A byte ring from one producer thread to one consumer thread for records of varying size, kept
// whole and in order. Neither side locks or waits: a producer that finds no room gives the record
// up, a consumer that finds nothing committed goes on with other work. Positions only grow; a
// record that would run past the end of the memory leaves the rest to a filler and starts again at
// the front, so that every record is one piece.
//
// The capture worker writes each frame's lines into lanes like this one: a copy into memory that
// it asked for ahead of time and one release store per record, where a locked queue took a lock
// for every frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tarn {

class TLogLane {
 public:
  static constexpr uint32_t kFiller = UINT32_MAX;  // the tag of the space skipped at the end

  // Room for at least `bytes` bytes of records (a power of two from 4 KiB), all of it taken
  // from the system here (see LogLane.cpp). Throws std::bad_alloc.
  explicit TLogLane(size_t bytes);
  TLogLane(const TLogLane&) = delete;
  TLogLane& operator=(const TLogLane&) = delete;

  size_t Capacity() const { return capacity_; }

  // Producer. `size` bytes for a record tagged `tag` (not kFiller) at the write position;
  // nullptr when the consumer has not yet freed enough room. Commit makes it visible.
  char* Reserve(uint32_t size, uint32_t tag) {
    const uint64_t need = kHeader + AlignUp(size);
    const uint64_t offset = writePos_ & mask_;
    const uint64_t filler = capacity_ - offset < need ? capacity_ - offset : 0;
    const uint64_t end = writePos_ + filler + need;
    if (end - cachedTail_ > capacity_) {
      cachedTail_ = tail_.load(std::memory_order_acquire);
      if (end - cachedTail_ > capacity_) return nullptr;
    }
    if (filler) WriteHeader(offset, static_cast<uint32_t>(filler - kHeader), kFiller);
    const uint64_t at = (writePos_ + filler) & mask_;
    WriteHeader(at, size, tag);
    pending_ = end;
    return memory_.get() + at + kHeader;
  }
  void Commit() {
    writePos_ = pending_;
    head_.store(writePos_, std::memory_order_release);
    FetchAhead();
  }
  // The write position after the last commit; any thread.
  uint64_t Published() const { return head_.load(std::memory_order_acquire); }
  // Bytes committed and not yet given back by the consumer; the producer.
  uint64_t Backlog() const { return writePos_ - tail_.load(std::memory_order_relaxed); }

  // Consumer. The record at the read position when it begins before `end` (a Published value);
  // false when there is none. Pop moves past it, Release gives the room back to the producer
  // (Pop does so now and then by itself).
  struct TItem {
    uint32_t Tag = 0;
    uint32_t Size = 0;
    const char* Data = nullptr;
  };
  bool Front(uint64_t end, TItem& item) {
    while (readPos_ < end) {
      const char* at = memory_.get() + (readPos_ & mask_);
      uint32_t head[2];
      std::memcpy(head, at, sizeof head);
      if (head[1] == kFiller) {
        readPos_ += kHeader + head[0];
        continue;
      }
      item = {head[1], head[0], at + kHeader};
      return true;
    }
    return false;
  }
  void Pop(const TItem& item) {
    readPos_ += kHeader + AlignUp(item.Size);
    if (readPos_ - released_ >= kReleaseStep) Release();
  }
  void Release() {
    released_ = readPos_;
    tail_.store(readPos_, std::memory_order_release);
  }
  uint64_t ReadPosition() const { return readPos_; }

 private:
  static constexpr uint64_t kHeader = 8;  // size, tag
  static constexpr uint64_t kReleaseStep = 64 * 1024;
  static constexpr uint64_t kFetchAhead = 1024;

  static uint64_t AlignUp(uint64_t size) { return (size + 7) & ~uint64_t{7}; }
  void WriteHeader(uint64_t offset, uint32_t size, uint32_t tag) {
    const uint32_t head[2] = {size, tag};
    std::memcpy(memory_.get() + offset, head, sizeof head);
  }
  // The next records' memory is most likely far from the core: asking for it now saves the
  // worker a wait on every cache line of the next frame.
  void FetchAhead() {
    const uint64_t until = writePos_ + kFetchAhead;
    if (fetched_ < writePos_) fetched_ = writePos_ & ~uint64_t{63};
    for (; fetched_ < until; fetched_ += 64) __builtin_prefetch(memory_.get() + (fetched_ & mask_), 1);
  }

  size_t capacity_ = 4096;
  uint64_t mask_ = 0;
  struct TFree {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, TFree> memory_;

  alignas(64) std::atomic<uint64_t> head_{0};  // written by the producer
  alignas(64) std::atomic<uint64_t> tail_{0};  // written by the consumer
  alignas(64) uint64_t writePos_ = 0;          // the producer's own
  uint64_t pending_ = 0;
  uint64_t cachedTail_ = 0;
  uint64_t fetched_ = 0;
  alignas(64) uint64_t readPos_ = 0;  // the consumer's own
  uint64_t released_ = 0;
};

}  // namespace tarn
