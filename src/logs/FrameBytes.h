// The captured bytes of an alerted frame. A flood raises alerts by the hundred thousand, and kept
// one heap block each, their frames would cost the capture worker an allocation apiece and, while
// the frame store fills, a page fault for every few frames. TFrameSlabs copies them one after
// another into slabs of 2 MiB laid on huge pages instead; each frame holds its slab, and a slab
// whose last frame went is kept for the next ones (a few of them), so that a store that stays
// full takes no new memory at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarn {

class TFrameBytes {
 public:
  TFrameBytes() = default;
  // A copy of its own (a single heap block), for frames that do not come by the thousand.
  TFrameBytes(std::string_view bytes) { assign(bytes); }  // NOLINT: reads like the string it was
  TFrameBytes(const char* bytes) : TFrameBytes(std::string_view(bytes)) {}
  TFrameBytes(const std::string& bytes) : TFrameBytes(std::string_view(bytes)) {}
  void assign(std::string_view bytes);
  template <class TIterator>
  void assign(TIterator first, TIterator last) {
    assign(std::string(first, last));
  }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  operator std::string_view() const { return {data_, size_}; }  // NOLINT: a view of the bytes

  friend bool operator==(const TFrameBytes& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend bool operator==(const TFrameBytes& a, const std::string& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const TFrameBytes& a, const TFrameBytes& b) {
    return std::string_view(a) == std::string_view(b);
  }

 private:
  friend class TFrameSlabs;
  TFrameBytes(std::shared_ptr<const char> holder, const char* data, size_t size)
      : holder_(std::move(holder)), data_(data), size_(size) {}

  std::shared_ptr<const char> holder_;  // the slab, or the block of a copy of its own
  const char* data_ = "";
  size_t size_ = 0;
};

// Copies frames into slabs. One per thread that copies; the slabs go back to a pool the copies
// share, from whichever thread drops their last frame.
class TFrameSlabs {
 public:
  static constexpr size_t kSlabBytes = size_t{2} << 20;
  // Empty slabs kept for reuse; beyond, they go back to the system.
  static constexpr size_t kKeptSlabs = 4;

  TFrameSlabs();
  ~TFrameSlabs();
  TFrameSlabs(const TFrameSlabs&) = delete;
  TFrameSlabs& operator=(const TFrameSlabs&) = delete;

  // The bytes copied into the current slab, or into a new one when they do not fit its rest;
  // a frame larger than a slab gets a block of its own.
  TFrameBytes Copy(const void* bytes, size_t size);

 private:
  struct TPool;
  std::shared_ptr<TPool> pool_;
  std::shared_ptr<const char> slab_;
  size_t used_ = kSlabBytes;  // none left: the first copy takes a slab
};

}  // namespace tarn
