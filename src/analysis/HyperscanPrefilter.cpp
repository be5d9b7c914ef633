// The prefilter on Hyperscan: all patterns as literals in one block-mode database compiled for
// this CPU, each reported once per scan. Databases of larger sets are kept in the pattern cache.
#ifdef TARN_HAVE_HYPERSCAN
#include <hs/hs.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "analysis/ContentPrefilter.h"
#include "analysis/PatternCache.h"
#include "base/LargeTables.h"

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
// A cached database's check scans the patterns in two halves on two threads from this length on.
constexpr size_t kProbeSplitFrom = 64 * 1024;
// Raised whenever what goes into the key, or how, changes.
constexpr uint32_t kCacheFormat = 2;
// No compiled literal database is smaller; the engine's own header checks read a little way
// into the bytes without looking at their length.
constexpr size_t kMinDatabase = 256;

struct TExpressions {
  std::vector<const char*> Bytes;
  std::vector<size_t> Lengths;
  std::vector<unsigned> Flags, Ids;
};

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// "5.4.0" of "5.4.0 2021-01-26": what the engine's database info calls its version.
std::string_view EngineVersion() {
  const std::string_view version = hs_version();
  return version.substr(0, version.find(' '));
}

// Everything the compiled bytes depend on. Nullopt when the host platform cannot be told (a
// database built for one CPU must never be loaded on another that lacks its instructions) or
// the patterns cannot be digested.
std::optional<TPatternCacheKey> CacheKey(const TExpressions& e, unsigned mode) {
  hs_platform_info_t platform{};
  if (hs_populate_platform(&platform) != HS_SUCCESS) return std::nullopt;
  TPatternCacheKey key;
  key.Build = "tarn literal database";
  Put(key.Build, kCacheFormat);
  const char* version = hs_version();
  Put(key.Build, static_cast<uint64_t>(std::strlen(version)));
  key.Build += version;
  Put(key.Build, platform.tune);
  Put(key.Build, platform.cpu_features);
  Put(key.Build, platform.reserved1);
  Put(key.Build, platform.reserved2);
  Put(key.Build, mode);
  key.Patterns = e.Bytes.size();
  TSha256 digest;
  std::string head;
  for (size_t i = 0; i < e.Bytes.size(); ++i) {
    head.clear();
    Put(head, e.Ids[i]);
    Put(head, e.Flags[i]);
    Put(head, static_cast<uint64_t>(e.Lengths[i]));
    digest.Update(head);
    digest.Update(std::string_view(e.Bytes[i], e.Lengths[i]));
  }
  const auto patterns = digest.Finish();
  if (!patterns) return std::nullopt;
  key.Digest = *patterns;
  return key;
}

// What the engine can tell about serialised bytes before they are trusted with a scan: its own
// header, version and mode, and a size that matches what was read.
bool EngineAccepts(std::string_view bytes) {
  if (bytes.size() < kMinDatabase) return false;
  size_t size = 0;
  if (hs_serialized_database_size(bytes.data(), bytes.size(), &size) != HS_SUCCESS ||
      size < bytes.size() || size - bytes.size() > 4096)
    return false;
  char* info = nullptr;
  if (hs_serialized_database_info(bytes.data(), bytes.size(), &info) != HS_SUCCESS) return false;
  const std::string text = info ? info : "";
  std::free(info);
  const std::string version = "Version: " + std::string(EngineVersion()) + " ";
  return text.rfind(version, 0) == 0 && EndsWith(text, " Mode: BLOCK");
}

// The same of the deserialised database, which must say what its bytes said.
bool EngineAccepts(const hs_database_t* db, std::string_view bytes) {
  size_t size = 0;
  char *info = nullptr, *serialisedInfo = nullptr;
  if (hs_database_size(db, &size) != HS_SUCCESS || size > bytes.size() + 4096 ||
      hs_database_info(db, &info) != HS_SUCCESS ||
      hs_serialized_database_info(bytes.data(), bytes.size(), &serialisedInfo) != HS_SUCCESS) {
    std::free(info);
    return false;
  }
  const bool same = info && serialisedInfo && std::strcmp(info, serialisedInfo) == 0;
  std::free(info);
  std::free(serialisedInfo);
  return same;
}

struct TScanContext {
  std::vector<uint32_t>* Found;
  uint32_t Patterns;  // ids from here on are filler
  size_t Limit;       // each pattern is reported once: more finds than that is a wrong database
};

int OnMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int, void* ctx) {
  auto* c = static_cast<TScanContext*>(ctx);
  if (id >= c->Patterns) return 0;
  if (c->Found->size() >= c->Limit) return 1;
  c->Found->push_back(id);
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
    std::optional<TPatternCacheKey> key;
    if (patterns.size() >= kCacheFrom) {
      cache.emplace(PatternCacheFolderFromEnvironment());
      if (cache->Enabled()) key = CacheKey(e, HS_MODE_BLOCK);
    }
    if (key && Load(*cache, *key, patterns)) return;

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
    TScanContext context{&found, patterns_, found.size() + patterns_};
    hs_scan(db_, content.data(), static_cast<unsigned>(content.size()), 0,
            static_cast<THyperscanScratch&>(scratch).scratch, OnMatch, &context);
  }

  const char* Name() const override { return "hyperscan"; }
  const char* Origin() const override { return fromCache_ ? "cache" : "compiled"; }

 private:
  // False, with nothing allocated, unless the cache held a usable database for key.
  bool Load(const TPatternCache& cache, const TPatternCacheKey& key,
            const std::vector<TPrefilterPattern>& patterns) {
    const bool loaded = cache.Load(key, [this](std::string_view bytes) {
      if (!EngineAccepts(bytes)) return false;
      if (hs_deserialize_database(bytes.data(), bytes.size(), &db_) != HS_SUCCESS) {
        db_ = nullptr;
        return false;
      }
      if (EngineAccepts(db_, bytes)) return true;
      hs_free_database(db_);
      db_ = nullptr;
      return false;
    });
    if (!loaded) return false;
    if (hs_alloc_scratch(db_, &prototype_) != HS_SUCCESS || !FindsEach(patterns)) {
      hs_free_scratch(prototype_);
      hs_free_database(db_);
      db_ = nullptr;
      prototype_ = nullptr;
      return false;
    }
    fromCache_ = true;
    return true;
  }

  // Whether the database finds every pattern in the patterns laid end to end. Costs one scan of
  // their length and turns away a database built for other patterns, which the matcher could
  // not tell from a frame without those contents. A long probe is scanned in two halves at once.
  bool FindsEach(const std::vector<TPrefilterPattern>& patterns) const {
    size_t length = 0;
    for (const TPrefilterPattern& p : patterns) length += p.Bytes.size();
    const size_t half = length >= kProbeSplitFrom ? patterns.size() / 2 : patterns.size();
    std::vector<uint32_t> found, second;
    std::future<bool> other;
    hs_scratch_t* clone = nullptr;
    if (half < patterns.size() && hs_clone_scratch(prototype_, &clone) == HS_SUCCESS)
      other = std::async(std::launch::async,
                         [&] { return FindsIn(patterns, half, patterns.size(), clone, second); });
    const bool first =
        FindsIn(patterns, 0, other.valid() ? half : patterns.size(), prototype_, found);
    const bool rest = other.valid() ? other.get() : true;
    hs_free_scratch(clone);
    if (!first || !rest) return false;
    std::vector<bool> seen(patterns_);
    size_t distinct = 0;
    for (const std::vector<uint32_t>* list : {&found, &second})
      for (const uint32_t id : *list)
        if (!seen[id]) {
          seen[id] = true;
          ++distinct;
        }
    return distinct == patterns_;
  }

  // Scans patterns [from, to) laid end to end and adds the ids found to found.
  bool FindsIn(const std::vector<TPrefilterPattern>& patterns, size_t from, size_t to,
               hs_scratch_t* scratch, std::vector<uint32_t>& found) const {
    std::string probe;
    for (size_t i = from; i < to; ++i) probe += patterns[i].Bytes;
    if (probe.size() > std::numeric_limits<unsigned>::max()) return false;
    TScanContext context{&found, patterns_, patterns_};
    return hs_scan(db_, probe.data(), static_cast<unsigned>(probe.size()), 0, scratch, OnMatch,
                   &context) == HS_SUCCESS;
  }

  void Store(const TPatternCache& cache, const TPatternCacheKey& key) const {
    char* bytes = nullptr;
    size_t length = 0;
    if (hs_serialize_database(db_, &bytes, &length) != HS_SUCCESS) return;
    cache.Store(key, std::string_view(bytes, length));
    std::free(bytes);  // from AllocateTable
  }

  hs_database_t* db_ = nullptr;
  hs_scratch_t* prototype_ = nullptr;
  uint32_t patterns_ = 0;
  bool fromCache_ = false;
};

}  // namespace

std::unique_ptr<TContentPrefilter> MakeHyperscanPrefilter(
    const std::vector<TPrefilterPattern>& patterns) {
  // Every block the engine takes (databases, scratch, serialised bytes) comes from the table
  // allocator, so the database and scratch that each scan walks lie on huge pages.
  static std::once_flag allocator;
  std::call_once(allocator, [] { hs_set_allocator(AllocateTable, std::free); });
  return std::make_unique<THyperscanPrefilter>(patterns);
}

}  // namespace tarn
#endif
