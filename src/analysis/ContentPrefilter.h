// Multi-pattern prefilter over a frame's content: which of many byte patterns occur anywhere in
// it. A hit only makes a candidate: the caller confirms it, window and all, in the content itself,
// since a database read back from the pattern cache may not be the one it claims to be.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct TPrefilterPattern {
  std::string Bytes;  // never empty
  // Letters A-Z and a-z match either case; the pattern itself holds no upper-case letter.
  bool Caseless = false;
};

// Per-thread working memory of a prefilter. One scratch serves one thread at a time.
class TPrefilterScratch {
 public:
  virtual ~TPrefilterScratch() = default;
};

class TContentPrefilter {
 public:
  virtual ~TContentPrefilter() = default;
  virtual std::unique_ptr<TPrefilterScratch> NewScratch() const = 0;
  // Appends to found the index of every pattern that occurs in content, each at most once, in no
  // particular order.
  virtual void Scan(std::string_view content, TPrefilterScratch& scratch,
                    std::vector<uint32_t>& found) const = 0;
  virtual const char* Name() const = 0;
  // "cache" when the pattern database was read back from the pattern cache, else "compiled".
  virtual const char* Origin() const { return "compiled"; }
};

enum class TPrefilterKind { Best, Portable };

// Best: the Hyperscan engine where it was built in, else the portable one. Throws
// std::runtime_error when a pattern database cannot be built.
std::unique_ptr<TContentPrefilter> MakeContentPrefilter(
    const std::vector<TPrefilterPattern>& patterns, TPrefilterKind kind = TPrefilterKind::Best);

// The portable engine, always available.
std::unique_ptr<TContentPrefilter> MakePortablePrefilter(
    const std::vector<TPrefilterPattern>& patterns);
#ifdef TARN_HAVE_HYPERSCAN
std::unique_ptr<TContentPrefilter> MakeHyperscanPrefilter(
    const std::vector<TPrefilterPattern>& patterns);
#endif

}  // namespace tarn
