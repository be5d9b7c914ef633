// The prefilter on Hyperscan: all patterns as literals in one block-mode database compiled for
// this CPU, each reported once per scan. Databases of larger sets are kept in the pattern cache.
#ifdef TARN_HAVE_HYPERSCAN
#include <hs/hs.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "analysis/ContentPrefilter.h"
#include "analysis/PatternCache.h"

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

// Below this many patterns a compile takes about a millisecond or less (0.4 ms for 20, 0.9 ms
// for 30, 2.5 ms for 50 short literals), too little to be worth a file and one of the few
// places the cache keeps.
constexpr size_t kCacheFrom = 32;
// Raised whenever what is hashed into the key, or how, changes.
constexpr uint32_t kCacheFormat = 1;

struct TExpressions {
  std::vector<const char*> Bytes;
  std::vector<size_t> Lengths;
  std::vector<unsigned> Flags, Ids;
};

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything the compiled bytes depend on. Nullopt when the host platform cannot be told: a
// database built for one CPU must never be loaded on another that lacks its instructions.
std::optional<std::string> KeyMaterial(const TExpressions& e, unsigned mode) {
  hs_platform_info_t platform{};
  if (hs_populate_platform(&platform) != HS_SUCCESS) return std::nullopt;
  std::string key = "tarn literal database";
  Put(key, kCacheFormat);
  const char* version = hs_version();
  Put(key, static_cast<uint64_t>(std::strlen(version)));
  key += version;
  Put(key, platform.tune);
  Put(key, platform.cpu_features);
  Put(key, platform.reserved1);
  Put(key, platform.reserved2);
  Put(key, mode);
  Put(key, static_cast<uint64_t>(e.Bytes.size()));
  for (size_t i = 0; i < e.Bytes.size(); ++i) {
    Put(key, e.Ids[i]);
    Put(key, e.Flags[i]);
    Put(key, static_cast<uint64_t>(e.Lengths[i]));
    key.append(e.Bytes[i], e.Lengths[i]);
  }
  return key;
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
    TExpressions e;
    for (size_t i = 0; i < patterns.size(); ++i) {
      e.Bytes.push_back(patterns[i].Bytes.data());
      e.Lengths.push_back(patterns[i].Bytes.size());
      e.Flags.push_back(HS_FLAG_SINGLEMATCH | (patterns[i].Caseless ? HS_FLAG_CASELESS : 0u));
      e.Ids.push_back(static_cast<unsigned>(i));
    }
    patterns_ = static_cast<uint32_t>(patterns.size());
    const std::vector<std::string> filler = FillerPatterns(
        patterns.size() > kFillFrom && patterns.size() < kFillTo ? kFillTo - patterns.size() : 0);
    for (const std::string& f : filler) {
      e.Bytes.push_back(f.data());
      e.Lengths.push_back(f.size());
      e.Flags.push_back(HS_FLAG_SINGLEMATCH);
      e.Ids.push_back(static_cast<unsigned>(e.Ids.size()));
    }

    std::optional<TPatternCache> cache;
    std::optional<std::string> key;
    if (patterns.size() >= kCacheFrom) {
      cache.emplace(PatternCacheFolderFromEnvironment());
      if (cache->Enabled()) key = KeyMaterial(e, HS_MODE_BLOCK);
    }
    if (key && Load(*cache, *key)) return;

    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(e.Bytes.data(), e.Flags.data(), e.Ids.data(), e.Lengths.data(),
                             static_cast<unsigned>(e.Bytes.size()), HS_MODE_BLOCK, nullptr, &db_,
                             &error) != HS_SUCCESS) {
      const std::string message = error && error->message ? error->message : "unknown error";
      hs_free_compile_error(error);
      throw std::runtime_error("content pattern database: " + message);
    }
    if (hs_alloc_scratch(db_, &prototype_) != HS_SUCCESS) {
      hs_free_database(db_);
      throw std::runtime_error("content pattern database: no scratch memory");
    }
    if (key) Store(*cache, *key);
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
  const char* Origin() const override { return fromCache_ ? "cache" : "compiled"; }

 private:
  // False, with nothing allocated, unless the cache held a usable database for key.
  bool Load(const TPatternCache& cache, const std::string& key) {
    const bool loaded = cache.Load(key, [this](std::string_view bytes) {
      return hs_deserialize_database(bytes.data(), bytes.size(), &db_) == HS_SUCCESS;
    });
    if (!loaded) {
      db_ = nullptr;
      return false;
    }
    if (hs_alloc_scratch(db_, &prototype_) != HS_SUCCESS) {
      hs_free_database(db_);
      db_ = nullptr;
      prototype_ = nullptr;
      return false;
    }
    fromCache_ = true;
    return true;
  }

  void Store(const TPatternCache& cache, const std::string& key) const {
    char* bytes = nullptr;
    size_t length = 0;
    if (hs_serialize_database(db_, &bytes, &length) != HS_SUCCESS) return;
    cache.Store(key, std::string_view(bytes, length));
    std::free(bytes);  // from the default allocator, which this program never replaces
  }

  hs_database_t* db_ = nullptr;
  hs_scratch_t* prototype_ = nullptr;
  uint32_t patterns_ = 0;
  bool fromCache_ = false;
};

}  // namespace

std::unique_ptr<TContentPrefilter> MakeHyperscanPrefilter(
    const std::vector<TPrefilterPattern>& patterns) {
  return std::make_unique<THyperscanPrefilter>(patterns);
}

}  // namespace tarn
#endif
