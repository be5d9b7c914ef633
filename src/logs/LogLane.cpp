// The lane's memory.
#include "logs/LogLane.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tarn {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

// Huge pages where the system gives them: a 16 MiB ring of small pages needs 4096 address
// translations, and the worker goes through all of them every 16 MiB of lines. And every page
// is taken now, by the thread that opens the logs: the capture worker should not stop for a page
// fault at each new page of the first burst of traffic.
TLogLane::TLogLane(size_t bytes) {
  while (capacity_ < bytes) capacity_ *= 2;
  mask_ = capacity_ - 1;
  const size_t align = capacity_ >= kHugePage ? kHugePage : 4096;
  memory_.reset(static_cast<char*>(std::aligned_alloc(align, capacity_)));
  if (!memory_) throw std::bad_alloc();
  if (align == kHugePage) (void)::madvise(memory_.get(), capacity_, MADV_HUGEPAGE);
  std::memset(memory_.get(), 0, capacity_);
}

void TLogLane::TFree::operator()(char* p) const {
  std::free(p);
}

}  // namespace tarn
