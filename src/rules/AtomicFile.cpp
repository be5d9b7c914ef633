// Temporary file, flush and rename; see AtomicFile.h.
#include "rules/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "rules/FileErrors.h"

namespace tarn {
namespace {

// The folder whose entry the rename changes, for SyncFolder: "a/b.ids" gives "a", "/b.ids" gives
// "/" and a bare "b.ids" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A symbolic link stays a link: the file it points to is the one replaced.
std::string ResolveLink(const std::string& path) {
  // A failed check or resolution leaves the path as given, so the rename then replaces whatever
  // that name is.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    auto target = std::filesystem::canonical(path, ec);
    if (!ec) return target.string();
  }
  return path;
}

// These errors make Write and Commit return false instead of throwing; WriteFileAtomically then
// reports them all as ENOSPC.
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

// Shared by every writer in the process, so that two writers never try the same temporary name;
// the pid in the name keeps processes apart.
std::atomic<unsigned> tempCounter{0};

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& path, TWriteFn write)
    : path_(path),
      target_(ResolveLink(path)),
      write_(write ? std::move(write) : TWriteFn(::write)) {
  // A missing target is allowed (a new file); a folder or an unwritable file fails before any
  // temporary is made.
  struct stat target {};
  const bool exists = ::stat(target_.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) throw EInOutError("Cannot create", path, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0)
    throw EInOutError("Cannot create", path, errno);

  const auto slash = target_.find_last_of('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // For "/etc/x.ids" the prefix is "/etc/.x.ids.tmp", so the temporary lies in the target's folder
  // and the rename stays on one file system.
  const std::string prefix = target_.substr(0, target_.size() - base.size()) + "." + base + ".tmp";
  // O_EXCL turns an existing name into EEXIST, which moves on to the next counter value; after 100
  // taken names the constructor gives up.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = prefix + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    // 0666 lets the umask decide, as for any newly created file.
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) throw EInOutError("Cannot create", path, errno);
  }
  if (fd_ < 0) throw EInOutError("Cannot create", path, EEXIST);
  // Carries the replaced file's permission bits over; if this fails, the mode the umask gave
  // stays.
  if (exists) (void)::fchmod(fd_, target.st_mode & 07777);
}

TAtomicFileWriter::~TAtomicFileWriter() {
  Discard();
}

// Resets both fields, so a second call, as from the destructor after Commit, does nothing.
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
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A short write moves p on and loops for the rest; a write of nothing is taken as no space.
    const ssize_t n = write_(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (IsOutOfSpace(errno)) return false;
      throw EInOutError("Cannot write", path_, errno);
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TAtomicFileWriter::Commit() {
  // The data reaches the disk before the rename, so the target's name never points at unwritten
  // data.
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
  // The temporary's name is now the target; clearing it keeps Discard from unlinking the new file.
  tempPath_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  TAtomicFileWriter writer(path);
  // Either step returning false means the disk or quota is full.
  if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit())
    throw EInOutError("Cannot write", path, ENOSPC);
}

}  // namespace tarn
