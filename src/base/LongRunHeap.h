// The heap of a program that runs for weeks, set up before anything is allocated.
#pragma once

namespace tarn {

// Blocks from 1 MiB up are mapped on their own and handed back to the kernel when freed. The C
// library otherwise raises that threshold each time such a block is freed, so the lists a burst
// of traffic grows end up inside the heap, where the holes they leave keep the process at its
// largest size for good. Only a hint: another allocator (a sanitizer's) ignores it.
void PrepareLongRunHeap();

}  // namespace tarn
