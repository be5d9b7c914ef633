// A value the UI thread replaces whole and the capture worker reads once per frame. The worker
// keeps its own reference and only takes the lock when the generation has moved, so the hot path
// costs one atomic load; a reader never sees a value half replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarn {

template <typename T>
class TPublished {
 public:
  void Publish(std::shared_ptr<const T> value) {
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
    generation_.fetch_add(1, std::memory_order_release);
  }
  std::shared_ptr<const T> Load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
  std::atomic<uint64_t> generation_{0};
};

// The reading side, owned by one thread.
template <typename T>
class TPublishedReader {
 public:
  explicit TPublishedReader(const TPublished<T>& source) : source_(source) {}
  // The latest published value (null when none was published yet).
  const T* Get() {
    const uint64_t g = source_.Generation();
    if (g != generation_) {
      // A value newer than g may come with it; the next call then loads once more.
      cached_ = source_.Load();
      generation_ = g;
    }
    return cached_.get();
  }
  // The value of the last Get, shared.
  const std::shared_ptr<const T>& Shared() const { return cached_; }

 private:
  const TPublished<T>& source_;
  uint64_t generation_ = 0;
  std::shared_ptr<const T> cached_;
};

}  // namespace tarn
