/*
 * Holds captured frame bytes under shared ownership: a TFrameBytes points at bytes kept alive by a
 * shared holder, either a block of its own or a slab shared with other frames. TFrameSlabs::Copy
 * packs small frames one after another into slabs from a mutex-guarded pool. A slab goes back to
 * the pool when its last frame is dropped, and the pool keeps up to kKeptSlabs free ones.
 */
#include "logs/FrameBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/LargeTables.h"

namespace tarn {

void TFrameBytes::assign(std::string_view bytes) {
  if (bytes.empty()) {
    *this = TFrameBytes();
    return;
  }
  std::shared_ptr<char[]> block(new char[bytes.size()]);
  std::memcpy(block.get(), bytes.data(), bytes.size());
  data_ = block.get();
  size_ = bytes.size();
  // Aliasing constructor: the holder shares the block's count, so data_ stays valid as long as any
  // copy lives.
  holder_ = std::shared_ptr<const char>(block, block.get());
}

struct TFrameSlabs::TPool {
  std::mutex Mutex;
  std::vector<char*> Free;

  ~TPool() {
    for (char* slab : Free) std::free(slab);
  }
  char* Take() {
    {
      std::lock_guard lock(Mutex);
      if (!Free.empty()) {
        char* slab = Free.back();
        Free.pop_back();
        return slab;
      }
    }
    return static_cast<char*>(AllocateTable(kSlabBytes));
  }
  void Give(char* slab) {
    {
      std::lock_guard lock(Mutex);
      if (Free.size() < kKeptSlabs) {
        Free.push_back(slab);
        return;
      }
    }
    std::free(slab);
  }
};

TFrameSlabs::TFrameSlabs() : pool_(std::make_shared<TPool>()) {}

// Frames still held keep their slabs, and through them the pool, alive.
TFrameSlabs::~TFrameSlabs() = default;

TFrameBytes TFrameSlabs::Copy(const void* bytes, size_t size) {
  if (size == 0) return {};
  if (size > kSlabBytes)
    return TFrameBytes(std::string_view(static_cast<const char*>(bytes), size));
  // A frame that no longer fits starts a new slab; the old one lives on in the frames already
  // handed out.
  if (size > kSlabBytes - used_) {
    slab_.reset();
    char* slab = pool_->Take();
    if (!slab) return TFrameBytes(std::string_view(static_cast<const char*>(bytes), size));
    std::shared_ptr<TPool> pool = pool_;
    slab_ = std::shared_ptr<const char>(
        slab, [pool = std::move(pool)](const char* s) { pool->Give(const_cast<char*>(s)); });
    used_ = 0;
  }
  char* at = const_cast<char*>(slab_.get()) + used_;
  std::memcpy(at, bytes, size);
  // Each frame starts on 16 bytes, as a heap block would.
  used_ = std::min(kSlabBytes, used_ + ((size + 15) & ~size_t{15}));
  return TFrameBytes(slab_, at, size);
}

}  // namespace tarn
