// A folder of compiled pattern databases kept between runs: rule sets rarely change between two
// scans or two starts of the workstation, and reading a database back costs a fraction of a
// millisecond where compiling it costs tens. An entry is found by a hash of its key material (all
// that the compiled bytes depend on) but handed out only when the full key material stored in it
// is the same byte for byte and the database passes its checksum. Nothing here throws: a cache
// that cannot be used only costs the compile it would have saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// $TARN_CACHE_DIR (set but empty: no cache), else $XDG_CACHE_HOME/tarn, else $HOME/.cache/tarn.
// Empty when there is no cache.
std::string PatternCacheFolderFromEnvironment();

// Fast 64-bit hash; names the entries and checks their database bytes. Not meant to resist
// forged input: the folder belongs to the user, and the key material is compared in full.
uint64_t PatternCacheHash(std::string_view bytes);

struct TPatternCacheEntry {
  std::string Key;
  std::string Database;
};

// The bytes of one entry file, and back. Decoding fails (nullopt) for anything but a whole,
// well-formed entry whose database matches its checksum.
std::string EncodePatternCacheEntry(std::string_view key, std::string_view database);
std::optional<TPatternCacheEntry> DecodePatternCacheEntry(std::string_view bytes);

// The same, viewing the parts in place instead of copying them.
struct TPatternCacheView {
  std::string_view Key;
  std::string_view Database;
};
std::optional<TPatternCacheView> ViewPatternCacheEntry(std::string_view bytes);

class TPatternCache {
 public:
  static constexpr size_t kMaxEntries = 16;
  static constexpr const char* kSuffix = ".hsdb";

  // Creates the folder (mode 0700) when missing. The cache stays off for an empty folder name,
  // a folder that cannot be created, is no folder, belongs to another user or can be written by
  // others (whoever can plant an entry there could hand this process a forged database).
  explicit TPatternCache(std::string folder);

  bool Enabled() const { return !folder_.empty(); }
  std::string PathOf(std::string_view key) const;

  // Hands use the database stored for exactly this key material, viewed in the bytes read from
  // the file and valid during the call only (a database can be large: it is not copied again);
  // true when there was one and use took it. A hit counts as a use for the pruning.
  bool Load(std::string_view key, const std::function<bool(std::string_view)>& use) const;
  // Replaces the entry atomically, then deletes the least recently used entries beyond
  // kMaxEntries. Failures are ignored.
  void Store(std::string_view key, std::string_view database) const;

 private:
  void Prune(const std::string& keep) const;

  std::string folder_;  // empty when off
};

}  // namespace tarn
