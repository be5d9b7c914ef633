#include "base/LargeTables.h"

#include <sys/mman.h>

#include <cstdlib>

namespace tarn {

void* AllocateTable(size_t size) {
  if (size == 0) size = 1;
  const bool large = size >= kLargeTableFrom;
  const size_t alignment = large ? kHugePage : 64;
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded < size) return nullptr;  // wrapped around
  void* p = nullptr;
  if (::posix_memalign(&p, alignment, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages (or with them always on) nothing changes.
  if (large) (void)::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace tarn
