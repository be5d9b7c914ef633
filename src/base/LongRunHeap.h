// The heap of a program that runs for weeks, set up before anything is allocated.
#pragma once

namespace tarn {

// Blocks from 1 MiB up are mapped on their own and handed back to the kernel when freed. The C
// library otherwise raises that threshold each time such a block is freed, so the lists a burst
// of traffic grows end up inside the heap, where the holes they leave keep the process at its
// largest size for good. Only a hint: another allocator (a sanitizer's) ignores it.
void PrepareLongRunHeap();

// Hands the free pages inside the heap back to the kernel, for when a large block of data has
// just gone (the oldest rows of a full list): the holes it leaves between blocks still in use
// would otherwise keep counting as the process's memory until they are filled again. Takes each
// arena's lock in turn, for about a millisecond per hundred megabytes of heap.
void ReturnFreeMemory();

}  // namespace tarn
