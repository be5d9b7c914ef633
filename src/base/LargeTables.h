// Memory for large tables that are read at random for as long as they live: the content pattern
// database and its scratch space, a pattern cache entry while it is checked. Blocks from 1 MiB up
// are laid on 2 MiB boundaries and the kernel is asked to back them with huge pages, where it
// gives them on request only; walking such a table then misses the address translation cache far
// less, which under a hypervisor is what reading it costs most. Smaller blocks are ordinary ones.
// Either kind is handed back with std::free.
#pragma once

#include <cstddef>

namespace tarn {

inline constexpr size_t kLargeTableFrom = size_t{1} << 20;
inline constexpr size_t kHugePage = size_t{2} << 20;

// Aligned to 64 bytes at least; nullptr when there is no memory.
void* AllocateTable(size_t size);

}  // namespace tarn
