// Heap set-up of the command-line tool; see StartupHeap.h.
#include "cli/StartupHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/LargeTables.h"

namespace tarn::cli {
namespace {

// Covers the rules, compiled rules and pattern database of several thousand rules; memory
// beyond it is used as usual. Untouched parts cost no memory.
constexpr size_t kHugeHeap = size_t{16} << 20;

// Held until the exit; see PrepareHeap.
void* belowHugePages = nullptr;

}  // namespace

void PrepareHeap() {
  // Blocks up to the largest size the allocator accepts here come from the heap, and freed
  // memory stays there: a short-lived tool gains nothing from handing pages back to the kernel
  // only to fault fresh ones in again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // One arena: the few threads of a scan allocate little at the same time, and the capture
  // worker's buffers then come from the same prepared heap instead of a fresh arena.
  mallopt(M_ARENA_MAX, 1);
  // Grow the heap once to its first size and mark the whole 2 MB pages inside it. With THP in
  // "madvise" mode this is what lets one fault map 2 MB instead of 4 KB. An allocator other
  // than the C library's (a sanitizer's) does not move the break, so nothing is marked then.
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* block = std::malloc(kHugeHeap);
  const auto at = reinterpret_cast<uintptr_t>(block);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const bool grown = block != nullptr && after >= before + kHugeHeap && at + kHugeHeap <= after;
  std::free(block);
  if (!grown) return;
  const uintptr_t from = (at + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = after & ~(kHugePage - 1);
  if (to <= from) return;
  (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  // The allocator hands out the lowest free memory first, which is the stretch below the first
  // whole 2 MB page: one block held for the whole run fills it, so that the rules land on huge
  // pages. Never touched, it costs no memory.
  if (from > at) belowHugePages = std::malloc(from - at);
}

}  // namespace tarn::cli
