// The prefilter without external engines: patterns bucketed by their first two bytes (folded for
// caseless ones), so each content position costs one bit test per case mode.
#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/ContentPrefilter.h"

namespace tarn {
namespace {

// Folds only the ASCII capitals 'A' to 'Z', so 'Q' (81) becomes 'q' (113) while every other byte,
// including those above 127, passes through unchanged.
inline uint8_t Fold(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// Pattern ids by a 16-bit key, as offsets into one id array, with a bitmap of non-empty keys.
class TPairIndex {
 public:
  // Counting sort into one array: start_[key + 1] first counts a key's ids, then prefix sums turn
  // start_[key] into that key's first offset. For keys {5, 5, 9}, Begin(5)..End(5) is 0..2 and
  // Begin(9)..End(9) is 2..3. Ids keep their input order within a key. The 65537 entries let
  // End(65535) read start_[65536].
  void Build(const std::vector<std::pair<uint16_t, uint32_t>>& keyed) {
    start_.assign(65537, 0);
    for (const auto& [key, id] : keyed) ++start_[key + 1u];
    for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    ids_.resize(keyed.size());
    // The write cursor for each key starts at that key's first offset and advances as its ids are
    // placed.
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (const auto& [key, id] : keyed) ids_[fill[key]++] = id;
    bits_.fill(0);
    // One bit for each of the 65536 keys (1024 words of 64), so Has answers without touching
    // start_.
    for (const auto& [key, id] : keyed) bits_[key >> 6] |= uint64_t{1} << (key & 63);
    empty_ = keyed.empty();
  }
  bool Empty() const { return empty_; }
  bool Has(uint32_t key) const { return (bits_[key >> 6] >> (key & 63)) & 1; }
  const uint32_t* Begin(uint32_t key) const { return ids_.data() + start_[key]; }
  const uint32_t* End(uint32_t key) const { return ids_.data() + start_[key + 1]; }

 private:
  std::vector<uint32_t> start_, ids_;
  std::array<uint64_t, 1024> bits_{};
  bool empty_ = true;
};

class TPortableScratch : public TPrefilterScratch {
 public:
  std::vector<uint32_t> Stamp;  // per pattern: the scan that last reported it
  // The current scan number; a Stamp entry equal to it means the pattern was already reported, so
  // no pattern goes into found twice in one scan and Stamp need not be cleared between scans.
  uint32_t Scan = 0;
};

class TPortablePrefilter : public TContentPrefilter {
 public:
  explicit TPortablePrefilter(const std::vector<TPrefilterPattern>& patterns)
      : patterns_(patterns) {
    std::vector<std::pair<uint16_t, uint32_t>> exact, caseless;
    for (uint32_t id = 0; id < patterns_.size(); ++id) {
      const std::string& b = patterns_[id].Bytes;
      if (b.size() == 1) {
        single_.push_back(id);
        continue;
      }
      // The first byte is the high half: "GE" gives 0x4745. Caseless patterns are keyed on their
      // stored bytes, and the scan compares folded content against those bytes as they stand.
      const auto key =
          static_cast<uint16_t>(static_cast<uint8_t>(b[0]) << 8 | static_cast<uint8_t>(b[1]));
      (patterns_[id].Caseless ? caseless : exact).emplace_back(key, id);
    }
    exact_.Build(exact);
    caseless_.Build(caseless);
  }

  std::unique_ptr<TPrefilterScratch> NewScratch() const override {
    auto s = std::make_unique<TPortableScratch>();
    // Every stamp starts at 0 while the first Scan uses 1, so nothing counts as already reported.
    s->Stamp.assign(patterns_.size(), 0);
    return s;
  }

  void Scan(std::string_view content, TPrefilterScratch& scratch,
            std::vector<uint32_t>& found) const override {
    auto& s = static_cast<TPortableScratch&>(scratch);
    if (++s.Scan == 0) {  // wrapped: forget every old stamp
      std::fill(s.Stamp.begin(), s.Stamp.end(), 0);
      s.Scan = 1;
    }
    const auto* c = reinterpret_cast<const uint8_t*>(content.data());
    const size_t n = content.size();
    auto report = [&](uint32_t id) {
      if (s.Stamp[id] != s.Scan) {
        s.Stamp[id] = s.Scan;
        found.push_back(id);
      }
    };
    // Each single-byte pattern gets its own pass over the content, which stops at the first hit.
    for (const uint32_t id : single_) {
      const auto want = static_cast<uint8_t>(patterns_[id].Bytes[0]);
      for (size_t i = 0; i < n; ++i)
        if ((patterns_[id].Caseless ? Fold(c[i]) : c[i]) == want) {
          report(id);
          break;
        }
    }
    // Content shorter than two bytes holds no pair, so no keyed pattern can match.
    if (n < 2) return;
    const bool exact = !exact_.Empty(), folded = !caseless_.Empty();
    for (size_t i = 0; i + 1 < n; ++i) {
      if (exact) {
        const uint32_t key = uint32_t{c[i]} << 8 | c[i + 1];
        if (exact_.Has(key))
          for (const uint32_t* id = exact_.Begin(key); id != exact_.End(key); ++id) {
            const std::string& p = patterns_[*id].Bytes;
            // The length test keeps memcmp from reading past the end of the content.
            if (p.size() <= n - i && std::memcmp(p.data(), c + i, p.size()) == 0) report(*id);
          }
      }
      if (folded) {
        const uint32_t key = uint32_t{Fold(c[i])} << 8 | Fold(c[i + 1]);
        if (caseless_.Has(key))
          for (const uint32_t* id = caseless_.Begin(key); id != caseless_.End(key); ++id) {
            const std::string& p = patterns_[*id].Bytes;
            if (p.size() > n - i) continue;
            // The comparison starts at 2 because equal keys already prove that the first two
            // folded bytes match.
            size_t j = 2;
            while (j < p.size() && Fold(c[i + j]) == static_cast<uint8_t>(p[j])) ++j;
            if (j == p.size()) report(*id);
          }
      }
    }
  }

  const char* Name() const override { return "portable"; }

 private:
  std::vector<TPrefilterPattern> patterns_;
  std::vector<uint32_t> single_;
  TPairIndex exact_, caseless_;
};

}  // namespace

std::unique_ptr<TContentPrefilter> MakePortablePrefilter(
    const std::vector<TPrefilterPattern>& patterns) {
  return std::make_unique<TPortablePrefilter>(patterns);
}

std::unique_ptr<TContentPrefilter> MakeContentPrefilter(
    const std::vector<TPrefilterPattern>& patterns, TPrefilterKind kind) {
#ifdef TARN_HAVE_HYPERSCAN
  // Best uses Hyperscan only when it is built in; every other case falls back to the portable
  // prefilter.
  if (kind == TPrefilterKind::Best) return MakeHyperscanPrefilter(patterns);
#else
  (void)kind;
#endif
  return MakePortablePrefilter(patterns);
}

}  // namespace tarn
