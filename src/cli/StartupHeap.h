// The heap of the command-line tool, made ready before anything is allocated.
#pragma once

namespace tarn::cli {

// Large rule sets become hundreds of thousands of small objects at start-up, and each fresh
// 4 KB page of heap costs a page fault, which is slow on virtual machines. This keeps large
// blocks on the heap, keeps freed memory for reuse, and asks for transparent huge pages on the
// first part of the heap, where the rule sets will live. Only a hint: where the kernel or the
// allocator does not take it, nothing changes but the speed.
void PrepareHeap();

}  // namespace tarn::cli
