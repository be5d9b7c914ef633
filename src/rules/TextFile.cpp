// Whole-file reading and line splitting shared by the rule set list and the Snort import.
#include "rules/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/FileErrors.h"

namespace tarn {

std::string ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; for a regular file it
  // changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EInOutError("Cannot open", path, errno);
  struct stat st {};
  // A directory can be opened read-only, so it is reported with the EISDIR error rather than as a
  // file of another kind.
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err != 0) throw EInOutError("Cannot open", path, err);
    throw ENotRegularFile(path);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read cut short by a signal is retried. errno is saved before close can change it.
      if (errno == EINTR) continue;
      const int readErr = errno;
      ::close(fd);
      throw EInOutError("Cannot read", path, readErr);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.emplace_back(text, start);
      break;
    }
    lines.emplace_back(text, start, end - start);
    start = end + 1;
    // A CR LF pair ends one line, so "a\r\nb" gives two lines. A lone CR or LF ends one line each,
    // and a final line ending adds no empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace tarn
