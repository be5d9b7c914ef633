// The two addresses of an IPv6 frame as an IDS log row keeps them: one pointer wide, so that the
// rows of IPv4 frames, the usual ones, pay eight bytes for them. Copies of a row share one block
// with a count, which the capture worker and the UI thread may both hold.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

namespace tarn {

class TIpv6Addresses {
 public:
  TIpv6Addresses() = default;
  // 16 bytes of each address.
  TIpv6Addresses(const uint8_t* source, const uint8_t* dest);
  TIpv6Addresses(const TIpv6Addresses& other) noexcept : block_(other.block_) {
    if (block_) block_->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  TIpv6Addresses(TIpv6Addresses&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  TIpv6Addresses& operator=(TIpv6Addresses other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~TIpv6Addresses() { Release(); }

  // False for the row of an IPv4 frame (or of none).
  explicit operator bool() const { return block_ != nullptr; }
  // 16 bytes each; only when true.
  const uint8_t* Source() const { return block_->Bytes.data(); }
  const uint8_t* Dest() const { return block_->Bytes.data() + 16; }

 private:
  struct TBlock {
    std::atomic<uint32_t> Refs{1};
    std::array<uint8_t, 32> Bytes{};
  };
  void Release() noexcept {
    if (block_ && block_->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  TBlock* block_ = nullptr;
};

}  // namespace tarn
