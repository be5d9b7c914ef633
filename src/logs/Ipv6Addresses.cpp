/*
 * Copies both 16-byte addresses into one new block, source first, destination at offset 16.
 */
#include "logs/Ipv6Addresses.h"

#include <algorithm>

namespace tarn {

TIpv6Addresses::TIpv6Addresses(const uint8_t* source, const uint8_t* dest) : block_(new TBlock) {
  std::copy_n(source, 16, block_->Bytes.begin());
  std::copy_n(dest, 16, block_->Bytes.begin() + 16);
}

}  // namespace tarn
