/*
 * Tests AllocateTable against the kernel's view of memory. Blocks smaller than kLargeTableFrom
 * come back 64-byte aligned and usable, while larger ones start on a kHugePage boundary and carry
 * the "hg" advice flag in /proc/self/smaps. Every block is released with std::free.
 */
#include "base/LargeTables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tarn {
namespace {

// The VmFlags line of the mapping that starts at p, empty when none does.
std::string FlagsOfMappingAt(const void* p) {
  // Reads /proc/self/smaps. A line that starts with hex digits and has a dash before its first
  // space opens a mapping; the mapping matches only when its start equals p exactly. The first
  // VmFlags line after a match is returned.
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool ours = false;
  const auto start = reinterpret_cast<uintptr_t>(p);
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      ours = std::stoull(line.substr(0, dash), nullptr, 16) == start;
    } else if (ours && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

TEST(LargeTables, LargeBlocksLieOnHugePageBoundariesWithTheAdviceSmallOnesAreOrdinary) {
  for (const size_t size : {size_t{1}, size_t{100}, kLargeTableFrom - 1}) {
    void* p = AllocateTable(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << size;
    std::memset(p, 0xAB, size);
    std::free(p);
  }
  // 3 * kHugePage + 5 is not a multiple of the huge page size; its last byte is written and read
  // back.
  for (const size_t size : {kLargeTableFrom, 3 * kHugePage + 5}) {
    auto* p = static_cast<uint8_t*>(AllocateTable(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u) << size;
    std::memset(p, 0xCD, size);
    EXPECT_EQ(p[size - 1], 0xCD);
    // The kernel marks an advised range "hg" (under a sanitizer's allocator too).
    EXPECT_NE(FlagsOfMappingAt(p).find(" hg"), std::string::npos) << FlagsOfMappingAt(p);
    std::free(p);
  }
}

}  // namespace
}  // namespace tarn
