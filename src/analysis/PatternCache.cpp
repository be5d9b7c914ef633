// The pattern database cache on disk; see PatternCache.h.
#include "analysis/PatternCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <tuple>
#include <vector>

namespace tarn {
namespace {

// Entry file: magic, key size, key, database size, database checksum, database. Sizes and the
// checksum are host-order 64-bit numbers: an entry only ever serves the machine that wrote it.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'H', 'S', 'C', '1'};
constexpr size_t kMaxFileSize = size_t{512} << 20;
// A temporary file this old was left by a run that died while storing.
constexpr time_t kStaleTemp = 3600;
constexpr const char* kTempPrefix = ".hsdb-";

uint64_t RotateLeft(uint64_t x, int n) {
  return (x << n) | (x >> (64 - n));
}

uint64_t Finish(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

void PutNumber(std::string& out, uint64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

bool TakeNumber(std::string_view& in, uint64_t& value) {
  if (in.size() < sizeof value) return false;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Creates the missing folders of path, each private to the user.
void MakeFolders(const std::string& path) {
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (pos == std::string::npos) return;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string PatternCacheFolderFromEnvironment() {
  if (const char* dir = std::getenv("TARN_CACHE_DIR")) return dir;
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarn";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache/tarn";
  return {};
}

uint64_t PatternCacheHash(std::string_view bytes) {
  // Each step is a bijection of the running value for a fixed word and of the word for a fixed
  // running value, so any change confined to one 8-byte word always changes the result.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = RotateLeft(h ^ (word * 0x87C37B91114253D5ull), 27) * 5 + 0x52DCE729;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  h = RotateLeft(h ^ (tail * 0x87C37B91114253D5ull), 27) * 5 + 0x52DCE729;
  return Finish(h);
}

std::string EncodePatternCacheEntry(std::string_view key, std::string_view database) {
  std::string out(kMagic, sizeof kMagic);
  out.reserve(sizeof kMagic + 24 + key.size() + database.size());
  PutNumber(out, key.size());
  out.append(key);
  PutNumber(out, database.size());
  PutNumber(out, PatternCacheHash(database));
  out.append(database);
  return out;
}

std::optional<TPatternCacheEntry> DecodePatternCacheEntry(std::string_view bytes) {
  const std::optional<TPatternCacheView> view = ViewPatternCacheEntry(bytes);
  if (!view) return std::nullopt;
  return TPatternCacheEntry{std::string(view->Key), std::string(view->Database)};
}

std::optional<TPatternCacheView> ViewPatternCacheEntry(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  bytes.remove_prefix(sizeof kMagic);
  uint64_t keySize = 0, dbSize = 0, checksum = 0;
  if (!TakeNumber(bytes, keySize) || keySize > bytes.size()) return std::nullopt;
  const std::string_view key = bytes.substr(0, keySize);
  bytes.remove_prefix(keySize);
  if (!TakeNumber(bytes, dbSize) || !TakeNumber(bytes, checksum) || dbSize != bytes.size() ||
      PatternCacheHash(bytes) != checksum)
    return std::nullopt;
  return TPatternCacheView{key, bytes};
}

TPatternCache::TPatternCache(std::string folder) {
  try {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return;
    MakeFolders(folder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return;
    folder_ = std::move(folder);
  } catch (...) {
    folder_.clear();
  }
}

std::string TPatternCache::PathOf(std::string_view key) const {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t h = PatternCacheHash(key);
  std::string name(16, '0');
  for (int i = 0; i < 16; ++i) name[static_cast<size_t>(i)] = kHex[(h >> (60 - 4 * i)) & 15];
  return folder_ + "/" + name + kSuffix;
}

bool TPatternCache::Load(std::string_view key,
                         const std::function<bool(std::string_view)>& use) const {
  if (!Enabled()) return false;
  try {
    const TFd fd(::open(PathOf(key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize)
      return false;
    // Left uninitialised: read fills it, and zeroing first would touch every page twice.
    const size_t size = static_cast<size_t>(st.st_size);
    const std::unique_ptr<char[]> bytes(new char[size]);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd.Get(), bytes.get() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    const std::optional<TPatternCacheView> entry =
        ViewPatternCacheEntry(std::string_view(bytes.get(), size));
    if (!entry || entry->Key != key) return false;
    (void)::futimens(fd.Get(), nullptr);  // the pruning keeps what is in use
    return use(entry->Database);
  } catch (...) {
    return false;
  }
}

void TPatternCache::Store(std::string_view key, std::string_view database) const {
  if (!Enabled()) return;
  try {
    const std::string bytes = EncodePatternCacheEntry(key, database);
    const std::string target = PathOf(key);
    std::string temp = folder_ + "/" + kTempPrefix + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    // No flush to the disk: an entry torn by a crash fails its checksum and is compiled again.
    const bool written = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      return;
    }
    Prune(target.substr(folder_.size() + 1));
  } catch (...) {
  }
}

void TPatternCache::Prune(const std::string& keep) const {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(folder_.c_str()), ::closedir);
  DIR* dir = folder.get();
  if (!dir) return;
  using TAged = std::tuple<time_t, long, std::string>;  // modification time, name
  std::vector<TAged> entries;
  const time_t now = ::time(nullptr);
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (name.substr(0, std::strlen(kTempPrefix)) == kTempPrefix) {
      if (now - st.st_mtime > kStaleTemp) ::unlinkat(::dirfd(dir), d->d_name, 0);
    } else if (EndsWith(name, kSuffix) && name != keep) {
      entries.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, std::string(name));
    }
  }
  if (entries.size() + 1 > kMaxEntries) {
    std::sort(entries.begin(), entries.end());
    for (size_t i = 0; i < entries.size() + 1 - kMaxEntries; ++i)
      ::unlinkat(::dirfd(dir), std::get<2>(entries[i]).c_str(), 0);
  }
}

}  // namespace tarn
