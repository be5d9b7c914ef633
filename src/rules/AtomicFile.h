// Replacing a file whole: the new content goes to a temporary file in the same folder, is flushed
// to the disk and then renamed over the target, so a write that fails part way (disk full, short
// write, a crash) never leaves a half-written file behind and the old one stays as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tarn {

// The call that moves bytes to the file descriptor; ::write unless a test wants short writes.
using TWriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

class TAtomicFileWriter {
 public:
  // Creates the temporary file. Throws EInOutError when the folder cannot take a new file or the
  // target exists but may not be written (replacing it would bypass its protection).
  explicit TAtomicFileWriter(const std::string& path, TWriteFn write = {});
  ~TAtomicFileWriter();  // discards the temporary file unless Commit succeeded
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Writes every byte. False when the file took fewer (short write, disk or quota full); other
  // failures throw EInOutError.
  bool Write(const void* data, size_t size);
  // Flushes and replaces the target. False when the flush ran out of space; other failures throw.
  // After false or a throw the target is untouched.
  bool Commit();

 private:
  void Discard();

  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced: a link's target
  std::string tempPath_;
  int fd_ = -1;
  TWriteFn write_;
};

// The whole content at once; throws EInOutError also for a short write.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace tarn
