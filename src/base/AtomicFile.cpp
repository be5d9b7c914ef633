// Temporary file, flush and rename, or a write in place; see AtomicFile.h.
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "base/FileErrors.h"

namespace tarn {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A symbolic link stays a link: the file it points to is the one replaced.
std::string ResolveLink(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    auto target = std::filesystem::canonical(path, ec);
    if (!ec) return target.string();
  }
  return path;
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

TAtomicFileWriter::TAtomicFileWriter(const std::string& path, TWriteFn write)
    : path_(path),
      target_(ResolveLink(path)),
      write_(write ? std::move(write) : TWriteFn(::write)) {
  struct stat target {};
  const bool exists = ::stat(target_.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) throw EInOutError("Cannot create", path, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0)
    throw EInOutError("Cannot create", path, errno);

  const auto slash = target_.find_last_of('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  const std::string prefix = target_.substr(0, target_.size() - base.size()) + "." + base + ".tmp";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = prefix + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    // 0666 lets the umask decide, as for any newly created file.
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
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

}  // namespace tarn
