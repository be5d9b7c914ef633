// A folder of compiled pattern databases kept between runs: rule sets rarely change between two
// scans or two starts of the workstation, and reading a database back costs a fraction of a
// millisecond where compiling it costs tens. An entry is handed out only for exactly the key it
// was stored under (engine build, pattern count and a SHA-256 digest of the patterns) and when
// its database passes its checksum. Nothing here throws: a cache that cannot be used only costs
// the compile it would have saved.
//
// Whoever can write the folder can write any database into it, checksums and all. The folder
// must therefore belong to this user and no one else may write it, and a process that holds
// rights its user lacks (capabilities, set-user or set-group id), or was started with them,
// keeps no cache at all: for it a planted database would be a way in. The databases read back
// are still not trusted to be right; the matcher confirms every hit in the frame's own bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// $TARN_CACHE_DIR (set but empty, or relative: no cache), else $XDG_CACHE_HOME/tarn (only when
// absolute), else $HOME/.cache/tarn. Empty when there is no cache.
std::string PatternCacheFolderFromEnvironment();

// Fast 64-bit hash; names the entries and catches torn or damaged database bytes. Not meant to
// resist forged input.
uint64_t PatternCacheHash(std::string_view bytes);

// SHA-256 (libcrypto's), fed in pieces. Finish gives nothing when the library failed at any
// step (out of memory): a zero or partial digest would bind unrelated patterns to one entry.
class TSha256 {
 public:
  using TDigest = std::array<uint8_t, 32>;
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Update(std::string_view bytes);
  std::optional<TDigest> Finish();

 private:
  struct TContext;
  std::unique_ptr<TContext> context_;
};

// What a database was built from: the engine and host it was built for, and the patterns.
struct TPatternCacheKey {
  std::string Build;  // engine version, CPU features, mode
  uint64_t Patterns = 0;
  TSha256::TDigest Digest{};  // of the patterns with their flags and ids
  bool operator==(const TPatternCacheKey&) const = default;
};

struct TPatternCacheEntry {
  TPatternCacheKey Key;
  std::string Database;
};

// The bytes of one entry file, and back. Decoding fails (nullopt) for anything but a whole,
// well-formed entry whose database matches its checksum.
std::string EncodePatternCacheEntry(const TPatternCacheKey& key, std::string_view database);
std::optional<TPatternCacheEntry> DecodePatternCacheEntry(std::string_view bytes);

// The same, viewing the database in place instead of copying it.
struct TPatternCacheView {
  TPatternCacheKey Key;
  std::string_view Database;
};
std::optional<TPatternCacheView> ViewPatternCacheEntry(std::string_view bytes);

// Whether this process holds rights beyond those of its user, so that a file its user wrote must
// not steer it.
bool ProcessIsPrivileged();

class TPatternCache {
 public:
  static constexpr size_t kMaxEntries = 16;
  static constexpr const char* kSuffix = ".hsdb";

  // Creates the folder (mode 0700) when missing, then opens it once; every later access is
  // relative to that descriptor, so the folder checked is the folder used. The cache stays off
  // for an empty or relative folder name, a folder that cannot be created, is no folder or a
  // symbolic link, belongs to another user or can be written by others, and in a privileged
  // process.
  explicit TPatternCache(std::string folder);
  ~TPatternCache();
  TPatternCache(const TPatternCache&) = delete;
  TPatternCache& operator=(const TPatternCache&) = delete;

  bool Enabled() const { return folder_ >= 0; }
  // The entry file's name within the folder.
  static std::string NameOf(const TPatternCacheKey& key);

  // Hands use the database stored for exactly this key, viewed in the bytes read from the file
  // and valid during the call only (a database can be large: it is not copied again); true when
  // there was one and use took it. Only a regular file of this user with one link is read. A hit
  // counts as a use for the pruning.
  bool Load(const TPatternCacheKey& key, const std::function<bool(std::string_view)>& use) const;
  // Replaces the entry atomically, then deletes the least recently used entries beyond
  // kMaxEntries. Failures are ignored.
  void Store(const TPatternCacheKey& key, std::string_view database) const;

 private:
  void Prune(const std::string& keep) const;

  int folder_ = -1;  // descriptor of the folder; -1 when off
};

}  // namespace tarn
