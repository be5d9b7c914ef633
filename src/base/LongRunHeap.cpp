// Heap set-up of the workstation; see LongRunHeap.h.
#include "base/LongRunHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarn {

void PrepareLongRunHeap() {
#if defined(__GLIBC__)
  // Setting it also fixes the trim threshold at its default, so free memory at the top of the
  // heap goes back as well.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tarn
