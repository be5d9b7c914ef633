// The prefilter on Hyperscan: all patterns as literals in one block-mode database compiled for
// this CPU, each reported once per scan.
#ifdef TARN_HAVE_HYPERSCAN
#include <hs/hs.h>

#include <stdexcept>

#include "analysis/ContentPrefilter.h"

namespace tarn {
namespace {

class THyperscanScratch : public TPrefilterScratch {
 public:
  explicit THyperscanScratch(hs_scratch_t* s) : scratch(s) {}
  ~THyperscanScratch() override { hs_free_scratch(scratch); }
  hs_scratch_t* scratch;
};

// Hyperscan 5.4 spends 50-350 ms building some literal sets of roughly 110 to 900 short patterns
// (measured on generated and real rule sets), but 15-30 ms for the same set padded with long
// random filler patterns to 1000. Sets of up to 100 patterns build in under 25 ms as they are,
// and unpadded they stay on the small-set engine, which scans about a sixth faster. Filler never
// names a rule: a filler hit is dropped.
constexpr size_t kFillFrom = 100;
constexpr size_t kFillTo = 1000;

std::vector<std::string> FillerPatterns(size_t count) {
  std::vector<std::string> out(count);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::string& s : out)
    for (int i = 0; i < 16; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s += static_cast<char>(x >> 56);
    }
  return out;
}

struct TScanContext {
  std::vector<uint32_t>* Found;
  uint32_t Patterns;  // ids from here on are filler
};

int OnMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int, void* ctx) {
  auto* c = static_cast<TScanContext*>(ctx);
  if (id < c->Patterns) c->Found->push_back(id);
  return 0;
}

class THyperscanPrefilter : public TContentPrefilter {
 public:
  explicit THyperscanPrefilter(const std::vector<TPrefilterPattern>& patterns) {
    if (patterns.empty()) return;
    std::vector<const char*> expressions;
    std::vector<size_t> lengths;
    std::vector<unsigned> flags, ids;
    for (size_t i = 0; i < patterns.size(); ++i) {
      expressions.push_back(patterns[i].Bytes.data());
      lengths.push_back(patterns[i].Bytes.size());
      flags.push_back(HS_FLAG_SINGLEMATCH | (patterns[i].Caseless ? HS_FLAG_CASELESS : 0u));
      ids.push_back(static_cast<unsigned>(i));
    }
    patterns_ = static_cast<uint32_t>(patterns.size());
    const std::vector<std::string> filler = FillerPatterns(
        patterns.size() > kFillFrom && patterns.size() < kFillTo ? kFillTo - patterns.size() : 0);
    for (const std::string& f : filler) {
      expressions.push_back(f.data());
      lengths.push_back(f.size());
      flags.push_back(HS_FLAG_SINGLEMATCH);
      ids.push_back(static_cast<unsigned>(ids.size()));
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned>(expressions.size()), HS_MODE_BLOCK, nullptr,
                             &db_, &error) != HS_SUCCESS) {
      const std::string message = error && error->message ? error->message : "unknown error";
      hs_free_compile_error(error);
      throw std::runtime_error("content pattern database: " + message);
    }
    if (hs_alloc_scratch(db_, &prototype_) != HS_SUCCESS) {
      hs_free_database(db_);
      throw std::runtime_error("content pattern database: no scratch memory");
    }
  }
  ~THyperscanPrefilter() override {
    hs_free_scratch(prototype_);
    hs_free_database(db_);
  }
  THyperscanPrefilter(const THyperscanPrefilter&) = delete;
  THyperscanPrefilter& operator=(const THyperscanPrefilter&) = delete;

  std::unique_ptr<TPrefilterScratch> NewScratch() const override {
    hs_scratch_t* s = nullptr;
    if (prototype_ && hs_clone_scratch(prototype_, &s) != HS_SUCCESS)
      throw std::runtime_error("content pattern database: no scratch memory");
    return std::make_unique<THyperscanScratch>(s);
  }

  void Scan(std::string_view content, TPrefilterScratch& scratch,
            std::vector<uint32_t>& found) const override {
    if (!db_ || content.empty()) return;
    TScanContext context{&found, patterns_};
    hs_scan(db_, content.data(), static_cast<unsigned>(content.size()), 0,
            static_cast<THyperscanScratch&>(scratch).scratch, OnMatch, &context);
  }

  const char* Name() const override { return "hyperscan"; }

 private:
  hs_database_t* db_ = nullptr;
  hs_scratch_t* prototype_ = nullptr;
  uint32_t patterns_ = 0;
};

}  // namespace

std::unique_ptr<TContentPrefilter> MakeHyperscanPrefilter(
    const std::vector<TPrefilterPattern>& patterns) {
  return std::make_unique<THyperscanPrefilter>(patterns);
}

}  // namespace tarn
#endif
