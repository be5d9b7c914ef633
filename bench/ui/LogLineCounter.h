// Counts the lines a log file receives while it is being written, across the renames of its size
// limit (NAME becomes NAME.1, a new NAME follows): a long soak can keep the files small and still
// know how many lines were written in all. Lines already in the file when counting begins are
// not counted. Poll at least once per file of the size limit, or a file that came and went
// between two polls is missed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarn::bench {

class TLogLineCounter {
 public:
  explicit TLogLineCounter(std::string path) : path_(std::move(path)), buffer_(1 << 20) {
    if (OpenCurrent()) lseek(fd_, 0, SEEK_END);
  }
  ~TLogLineCounter() {
    if (fd_ >= 0) close(fd_);
  }
  TLogLineCounter(const TLogLineCounter&) = delete;
  TLogLineCounter& operator=(const TLogLineCounter&) = delete;

  // Counts what was appended since the last poll; after a rename, first the rest of the old file.
  void Poll() {
    if (fd_ < 0) {
      if (OpenCurrent()) ReadToEnd();
      return;
    }
    ReadToEnd();
    struct stat now {};
    if (stat(path_.c_str(), &now) != 0 || now.st_ino == inode_) return;
    // Renamed away, and a new file is in its place: the old one gets no more lines.
    ReadToEnd();
    close(fd_);
    fd_ = -1;
    if (OpenCurrent()) ReadToEnd();
  }

  uint64_t Lines() const { return lines_; }

 private:
  bool OpenCurrent() {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) {
      inode_ = st.st_ino;
      return true;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }

  void ReadToEnd() {
    for (;;) {
      const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
      if (n <= 0) return;
      lines_ += static_cast<uint64_t>(std::count(buffer_.data(), buffer_.data() + n, '\n'));
    }
  }

  std::string path_;
  std::vector<char> buffer_;
  int fd_ = -1;
  ino_t inode_ = 0;
  uint64_t lines_ = 0;
};

}  // namespace tarn::bench
