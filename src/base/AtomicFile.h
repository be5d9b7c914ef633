// Replacing a file whole: the new content goes to a temporary file in the same folder, is flushed
// to the disk and then renamed over the target, so a write that fails part way (disk full, short
// write, a crash) never leaves a half-written file behind and the old one stays as it was. The
// replacement keeps the old file's mode and, where this process may give them, its owner and
// group.
//
// A folder that takes no new file while the file itself may be written (a shared set in a folder
// of someone else) still lets the file be saved: the whole new content is collected first and then
// written over the old one in place, with the room for it reserved beforehand where the file
// system allows, so that a full disk still leaves the old content whole.
//
// A link is followed to the file it points to, except where the kernel's rule for shared folders
// (fs.protected_symlinks) would refuse it: a link in a sticky folder that everyone may write, owned
// neither by this process's user nor by the folder's owner. The kernel cannot apply that rule
// itself here, as the links are resolved by this code. Likewise an existing file of another user
// in such a folder is not written: it may have been planted to receive what is written.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "base/FileErrors.h"

namespace tarn {

// The call that moves bytes to the file descriptor; ::write unless a test wants short writes.
using TWriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

// The failed step of a write in place, so that the message tells that the folder refused a new
// file and the old file could not be rewritten either.
inline constexpr const char* kCannotWriteInPlace =
    "Cannot write in place (the folder takes no new file)";

// A link that the rule above does not follow; nothing was written.
class EUnsafeLinkError : public EInOutError {
 public:
  // why: "is a link of another user", "is a link in a folder everyone may write" or "belongs to
  // another user in a folder everyone may write".
  EUnsafeLinkError(const std::string& path, const std::string& link, const std::string& why);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The file that a write to path reaches: path itself or the end of its chain of links, each link
// checked by the rule above (EUnsafeLinkError when refused). A chain that leads nowhere gives path.
// True when that file exists; st then holds its status. For writers that open files themselves.
bool ResolveWriteTarget(const std::string& path, std::string& target, struct stat& st);

class TAtomicFileWriter {
 public:
  // Creates the temporary file, or opens the target for a write in place. Throws EInOutError when
  // the folder cannot take a new file (and the target cannot be written in place) or the target
  // exists but may not be written (replacing it would bypass its protection), EUnsafeLinkError
  // for a link it does not follow.
  explicit TAtomicFileWriter(const std::string& path, TWriteFn write = {});
  ~TAtomicFileWriter();  // discards the temporary file unless Commit succeeded
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Writes every byte. False when the file took fewer (short write, disk or quota full); other
  // failures throw EInOutError.
  bool Write(const void* data, size_t size);
  // Flushes and replaces the target. False when the flush ran out of space; other failures throw.
  // After false or a throw the target is untouched, except in place when the file system could
  // not reserve the room beforehand.
  bool Commit();

  // Whether the target is written in place (its folder takes no new file).
  bool InPlace() const { return inPlace_; }

 private:
  void OpenInPlace(int createErr);
  bool CommitInPlace();
  bool WriteOut(const char* p, size_t size);
  void Discard();

  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced: a link's target
  std::string tempPath_;
  int fd_ = -1;
  TWriteFn write_;
  bool inPlace_ = false;
  std::string pending_;  // in place: the new content, written over the old one at Commit
};

// The whole content at once; throws EInOutError also for a short write.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// The whole content into the file name inside a folder the caller opened (and checked): a
// temporary made in that folder with O_EXCL|O_NOFOLLOW, flushed and renamed over name. A link
// at name is replaced, never followed. shownPath names the file in messages. Throws EInOutError.
void WriteFileAtomicallyAt(int folderFd, const std::string& name, const std::string& bytes,
                           const std::string& shownPath);

}  // namespace tarn
