// Temporary file, flush and rename, or a write in place; see AtomicFile.h.
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/FileErrors.h"

namespace tarn {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Linux gives up on a chain of links after this many.
constexpr int kMaxLinkHops = 40;

// The kernel's rule for links in shared folders (fs.protected_symlinks), applied here because the
// links are resolved by this code rather than by the kernel: in a folder that is sticky and that
// everyone may write, a link is followed only when it belongs to this process's user or to the
// folder's owner. Anyone else could plant it there and point a write of root at any file.
// Why a link may not be followed, or nullptr when it may: only this user's own links are
// followed, and none in a folder where everyone may create files (sticky and world-writable,
// like /tmp), where another user could have put it or could swap what it points to.
const char* LinkRefusal(const struct stat& link, const struct stat& folder) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if (link.st_uid != ::geteuid()) return "is a link of another user";
  if ((folder.st_mode & kShared) == kShared) return "is a link in a folder everyone may write";
  return nullptr;
}

// Why an existing file may not be written, or nullptr when it may: in a folder where everyone may
// create files, a file of another user may be one planted there to receive what is written (an
// append lands in their file, a replacement keeps their ownership), so only this user's own files
// are written there, as the kernel's rule for regular files in shared folders has it.
const char* SharedFileRefusal(const struct stat& file, const std::string& folder) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if (file.st_uid == ::geteuid()) return nullptr;
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0) return nullptr;
  if ((folderStat.st_mode & kShared) != kShared) return nullptr;
  return "belongs to another user in a folder everyone may write";
}

// The file a write to path replaces: path itself, or the end of its chain of links (a symbolic
// link stays a link, the file it points to is the one replaced). Each link on the way must pass
// LinkRefusal. A chain that leads nowhere leaves path, so the link itself is replaced. Fills st and
// returns true when the file exists.
bool ResolveTarget(const std::string& path, std::string& target, struct stat& st) {
  target = path;
  for (int hop = 0;; ++hop) {
    if (::lstat(target.c_str(), &st) != 0) {
      target = path;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (const char* why = SharedFileRefusal(st, FolderOf(target)))
        throw EUnsafeLinkError(path, target, why);
      return true;
    }
    if (hop == kMaxLinkHops) throw EInOutError("Cannot create", path, ELOOP);
    const std::string folder = FolderOf(target);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0) throw EInOutError("Cannot create", path, errno);
    if (const char* why = LinkRefusal(st, folderStat)) throw EUnsafeLinkError(path, target, why);
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), next.data(), next.size());
    if (n < 0) throw EInOutError("Cannot create", path, errno);
    if (static_cast<size_t>(n) == next.size())
      throw EInOutError("Cannot create", path, ENAMETOOLONG);
    next.resize(static_cast<size_t>(n));
    target = next.starts_with('/') ? next : folder + "/" + next;
  }
}

bool IsOutOfSpace(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// Best effort: makes the rename itself survive a power loss. A folder that cannot be opened or
// flushed does not undo a replacement that already happened.
void SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)::fsync(dfd);
  ::close(dfd);
}

// The replacement takes the old file's place: its owner and group where this process may give
// them (root; or a group it belongs to), and its mode. chown comes first as it clears the
// set-user-ID and set-group-ID bits. 0 or the errno of a failure that is not a lack of rights.
int TakeOwnerAndMode(int fd, const struct stat& old) {
  auto refused = [] { return errno == EPERM || errno == EINVAL; };
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (!refused()) return errno;
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !refused()) return errno;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

std::atomic<unsigned> tempCounter{0};

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string& target, struct stat& st) {
  return ResolveTarget(path, target, st);
}

EUnsafeLinkError::EUnsafeLinkError(const std::string& path, const std::string& link,
                                   const std::string& why)
    : EInOutError("Not written", path, EACCES), message_("Not written: '" + link + "' " + why) {}

TAtomicFileWriter::TAtomicFileWriter(const std::string& path, TWriteFn write)
    : path_(path), write_(write ? std::move(write) : TWriteFn(::write)) {
  struct stat target {};
  const bool exists = ResolveTarget(path, target_, target);
  if (exists && S_ISDIR(target.st_mode)) throw EInOutError("Cannot create", path, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0)
    throw EInOutError("Cannot create", path, errno);

  const auto slash = target_.find_last_of('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  const std::string prefix = target_.substr(0, target_.size() - base.size()) + "." + base + ".tmp";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = prefix + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    // 0666 lets the umask decide, as for any newly created file. A name taken meanwhile, also by
    // a link, is never opened.
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno == EEXIST) continue;
    const int err = errno;
    tempPath_.clear();
    if (exists && S_ISREG(target.st_mode) && (err == EACCES || err == EPERM)) {
      OpenInPlace(err);
      return;
    }
    throw EInOutError("Cannot create", path, err);
  }
  if (fd_ < 0) throw EInOutError("Cannot create", path, EEXIST);
  if (!exists) return;
  if (const int err = TakeOwnerAndMode(fd_, target)) {
    Discard();
    throw EInOutError("Cannot create", path, err);
  }
}

void TAtomicFileWriter::OpenInPlace(int createErr) {
  // Non-blocking: a named pipe put in the file's place since the check must not stall the save.
  // target_ is the end of any chain of links, so a link found there now was put there since the
  // check and is not followed.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd_ < 0) throw EInOutError(kCannotWriteInPlace, path_, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Discard();
    throw EInOutError("Cannot create", path_, createErr);
  }
  inPlace_ = true;
}

TAtomicFileWriter::~TAtomicFileWriter() {
  Discard();
}

void TAtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool TAtomicFileWriter::Write(const void* data, size_t size) {
  if (inPlace_) {
    pending_.append(static_cast<const char*>(data), size);
    return true;
  }
  return WriteOut(static_cast<const char*>(data), size);
}

bool TAtomicFileWriter::WriteOut(const char* p, size_t size) {
  while (size > 0) {
    const ssize_t n = write_(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (IsOutOfSpace(errno)) return false;
      throw EInOutError(inPlace_ ? kCannotWriteInPlace : "Cannot write", path_, errno);
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TAtomicFileWriter::Commit() {
  if (inPlace_) return CommitInPlace();
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Discard();
    if (IsOutOfSpace(err)) return false;
    throw EInOutError("Cannot write", path_, err);
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int err = errno;
    Discard();
    if (IsOutOfSpace(err)) return false;
    throw EInOutError("Cannot close", path_, err);
  }
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    throw EInOutError("Cannot replace", path_, err);
  }
  tempPath_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

bool TAtomicFileWriter::CommitInPlace() {
  struct stat before {};
  const bool sized = ::fstat(fd_, &before) == 0;
  const auto length = static_cast<off_t>(pending_.size());
  // Room for all of the new content before the first old byte is overwritten. A file system
  // without reservations is written all the same.
  if (sized && length > before.st_size && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
      IsOutOfSpace(errno)) {
    (void)::ftruncate(fd_, before.st_size);  // gives back blocks reserved beyond the end
    Discard();
    return false;
  }
  if (!WriteOut(pending_.data(), pending_.size())) {
    Discard();
    return false;
  }
  int err = 0;
  if (::ftruncate(fd_, length) != 0 || ::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err) return true;
  if (IsOutOfSpace(err)) return false;
  throw EInOutError(kCannotWriteInPlace, path_, err);
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  TAtomicFileWriter writer(path);
  if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit())
    throw EInOutError(writer.InPlace() ? kCannotWriteInPlace : "Cannot write", path, ENOSPC);
}

void WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& bytes,
                           const std::string& shownPath) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = "." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    fd = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0 && errno != EEXIST) throw EInOutError("Cannot create", shownPath, errno);
  }
  if (fd < 0) throw EInOutError("Cannot create", shownPath, EEXIST);
  int err = 0;
  for (const char *p = bytes.data(), *end = p + bytes.size(); p < end && !err;) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(end - p));
    if (n > 0)
      p += n;
    else if (n == 0)
      err = ENOSPC;
    else if (errno != EINTR)
      err = errno;
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(folderFd, temp.c_str(), 0);
    throw EInOutError("Cannot write", shownPath, err);
  }
  (void)::fsync(folderFd);
}

}  // namespace tarn
