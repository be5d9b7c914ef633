// The pattern database cache on disk; see PatternCache.h.
#include "analysis/PatternCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <tuple>
#include <vector>

#include "base/LargeTables.h"
#include "capture/Capabilities.h"

namespace tarn {
namespace {

// Entry file: magic, engine build size, engine build, pattern count, pattern digest, database
// size, database checksum, database. Sizes and the checksum are host-order 64-bit numbers: an
// entry only ever serves the machine that wrote it.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'H', 'S', 'C', '2'};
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

// The key as it is stored, and as its entry is named by.
std::string KeyBytes(const TPatternCacheKey& key) {
  std::string out;
  PutNumber(out, key.Build.size());
  out += key.Build;
  PutNumber(out, key.Patterns);
  out.append(reinterpret_cast<const char*>(key.Digest.data()), key.Digest.size());
  return out;
}

bool TakeKey(std::string_view& in, TPatternCacheKey& key) {
  uint64_t buildSize = 0;
  if (!TakeNumber(in, buildSize) || buildSize > in.size()) return false;
  key.Build.assign(in.substr(0, buildSize));
  in.remove_prefix(buildSize);
  if (!TakeNumber(in, key.Patterns) || in.size() < key.Digest.size()) return false;
  std::memcpy(key.Digest.data(), in.data(), key.Digest.size());
  in.remove_prefix(key.Digest.size());
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Creates the missing folders of an absolute path, each private to the user. Whether the last
// one may serve is decided on its opened descriptor.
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

// A temporary name unlikely to be taken; O_EXCL decides.
std::string TempName() {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t parts[] = {static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec),
                            static_cast<uint64_t>(::getpid()), counter.fetch_add(1)};
  uint64_t h =
      PatternCacheHash(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = kTempPrefix;
  for (int i = 0; i < 8; ++i, h /= 62) name += kChars[h % 62];
  return name;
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

struct TSha256::TContext {
  EVP_MD_CTX* Digest = EVP_MD_CTX_new();
  bool Failed = Digest == nullptr || EVP_DigestInit_ex(Digest, EVP_sha256(), nullptr) != 1;
  ~TContext() { EVP_MD_CTX_free(Digest); }
};

TSha256::TSha256() : context_(std::make_unique<TContext>()) {}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  if (!context_->Failed && EVP_DigestUpdate(context_->Digest, bytes.data(), bytes.size()) != 1)
    context_->Failed = true;
}

std::optional<TSha256::TDigest> TSha256::Finish() {
  TDigest out;
  unsigned size = 0;
  if (context_->Failed || EVP_DigestFinal_ex(context_->Digest, out.data(), &size) != 1 ||
      size != out.size())
    return std::nullopt;
  // A second Finish would read a finished context.
  context_->Failed = true;
  return out;
}

std::string PatternCacheFolderFromEnvironment() {
  // A relative folder would be whichever one the process happens to start in.
  if (const char* dir = std::getenv("TARN_CACHE_DIR")) return dir[0] == '/' ? dir : "";
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarn";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/tarn";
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

std::string EncodePatternCacheEntry(const TPatternCacheKey& key, std::string_view database) {
  std::string out(kMagic, sizeof kMagic);
  out += KeyBytes(key);
  out.reserve(out.size() + 16 + database.size());
  PutNumber(out, database.size());
  PutNumber(out, PatternCacheHash(database));
  out.append(database);
  return out;
}

std::optional<TPatternCacheEntry> DecodePatternCacheEntry(std::string_view bytes) {
  std::optional<TPatternCacheView> view = ViewPatternCacheEntry(bytes);
  if (!view) return std::nullopt;
  return TPatternCacheEntry{std::move(view->Key), std::string(view->Database)};
}

std::optional<TPatternCacheView> ViewPatternCacheEntry(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  bytes.remove_prefix(sizeof kMagic);
  TPatternCacheView out;
  uint64_t dbSize = 0, checksum = 0;
  if (!TakeKey(bytes, out.Key) || !TakeNumber(bytes, dbSize) || !TakeNumber(bytes, checksum) ||
      dbSize != bytes.size() || PatternCacheHash(bytes) != checksum)
    return std::nullopt;
  out.Database = bytes;
  return out;
}

bool ProcessIsPrivileged() {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return true;
  if (ruid != euid || suid != euid || rgid != egid || sgid != egid) return true;
  // Started with rights (file capabilities) and given them up since: the environment that names
  // the folder is still the caller's.
  if (SecureExecution()) return true;
  // Root's folder can be written by root only.
  if (euid == 0) return false;
  if (HoldsCapabilities()) return true;
  return false;
}

TPatternCache::TPatternCache(std::string folder) {
  try {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder[0] != '/' || ProcessIsPrivileged()) return;
    MakeFolders(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      ::close(fd);
      return;
    }
    folder_ = fd;
  } catch (...) {
  }
}

TPatternCache::~TPatternCache() {
  if (folder_ >= 0) ::close(folder_);
}

std::string TPatternCache::NameOf(const TPatternCacheKey& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t h = PatternCacheHash(KeyBytes(key));
  std::string name(16, '0');
  for (int i = 0; i < 16; ++i) name[static_cast<size_t>(i)] = kHex[(h >> (60 - 4 * i)) & 15];
  return name + kSuffix;
}

bool TPatternCache::Load(const TPatternCacheKey& key,
                         const std::function<bool(std::string_view)>& use) const {
  if (!Enabled()) return false;
  try {
    // Non-blocking: opening a FIFO planted under the name must not wait for a writer.
    const TFd fd(::openat(folder_, NameOf(key).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // One link only: a hard link would let the owner of another file speak for this user.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize)
      return false;
    // Left uninitialised: read fills it, and zeroing first would touch every page twice. On
    // huge pages where they are given: the checksum and the engine's copy read it end to end.
    const size_t size = static_cast<size_t>(st.st_size);
    struct TFree {
      void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, TFree> bytes(static_cast<char*>(AllocateTable(size)));
    if (!bytes) return false;
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd.Get(), bytes.get() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    const std::optional<TPatternCacheView> entry =
        ViewPatternCacheEntry(std::string_view(bytes.get(), size));
    if (!entry || !(entry->Key == key)) return false;
    (void)::futimens(fd.Get(), nullptr);  // the pruning keeps what is in use
    return use(entry->Database);
  } catch (...) {
    return false;
  }
}

void TPatternCache::Store(const TPatternCacheKey& key, std::string_view database) const {
  if (!Enabled()) return;
  try {
    const std::string bytes = EncodePatternCacheEntry(key, database);
    const std::string target = NameOf(key);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
      temp = TempName();
      fd = ::openat(folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0600);
      if (fd < 0 && errno != EEXIST) return;
    }
    if (fd < 0) return;
    // No flush to the disk: an entry torn by a crash fails its checksum and is compiled again.
    const bool written = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !written ||
        ::renameat(folder_, temp.c_str(), folder_, target.c_str()) != 0) {
      ::unlinkat(folder_, temp.c_str(), 0);
      return;
    }
    Prune(target);
  } catch (...) {
  }
}

void TPatternCache::Prune(const std::string& keep) const {
  // A descriptor of its own: the listing must not move the folder descriptor's position.
  const int listFd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), ::closedir);
  if (!listing) {
    ::close(listFd);
    return;
  }
  using TAged = std::tuple<time_t, long, std::string>;  // modification time, name
  std::vector<TAged> entries;
  const time_t now = ::time(nullptr);
  while (const dirent* d = ::readdir(listing.get())) {
    const std::string_view name = d->d_name;
    struct stat st {};
    if (::fstatat(folder_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (name.substr(0, std::strlen(kTempPrefix)) == kTempPrefix) {
      if (now - st.st_mtime > kStaleTemp) ::unlinkat(folder_, d->d_name, 0);
    } else if (EndsWith(name, kSuffix) && name != keep) {
      entries.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, std::string(name));
    }
  }
  if (entries.size() + 1 > kMaxEntries) {
    std::sort(entries.begin(), entries.end());
    for (size_t i = 0; i < entries.size() + 1 - kMaxEntries; ++i)
      ::unlinkat(folder_, std::get<2>(entries[i]).c_str(), 0);
  }
}

}  // namespace tarn
