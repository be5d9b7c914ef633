// A log file: lines built from records, appended in whole lines, rotated by size.
#include "logs/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "analysis/DecodedPacket.h"
#include "base/AtomicFile.h"
#include "base/FileErrors.h"

namespace tarn {
namespace {

// Lines are gathered up to about this many bytes per write.
constexpr size_t kWriteChunk = 64 * 1024;

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Writes all of data; false with errno set when the file took less. `done` counts what it took.
bool WriteAll(int fd, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Whether the file's last byte is a newline; true when it cannot be read (a file that may only
// be written).
bool EndsInNewline(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0) (void)::pread(fd, &last, 1, st.st_size - 1);
  ::close(fd);
  return last == '\n';
}

}  // namespace

TFormat LogFormatFor(const std::string& path) {
  return EndsWith(path, ".json") || EndsWith(path, ".jsonl") ? TFormat::Jsonl : TFormat::Tsv;
}

TLogFile::TLogFile(TLogFileOptions options, const TProtocolNames& names)
    : TLogSink(std::move(options)),
      names_(names),
      idsLines_(options_.Format),
      trafficLines_(options_.Format) {
  Open();
}

TLogFile::~TLogFile() {
  Close();
}

void TLogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TLogFile::Open() {
  const std::string& path = options_.Path;
  struct stat st {};
  ResolveWriteTarget(path, target_, st);
  // Non-blocking: a named pipe in the file's place must not stall the start of capture. The end
  // of the links is opened itself; a link put there since is not followed.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
               0666);
  if (fd_ < 0) throw EInOutError("Cannot open", path, errno);
  const auto refuse = [this](const std::string& message) {
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error(message);
  };
  if (::fstat(fd_, &st) != 0) refuse(EInOutError("Cannot open", path, errno).what());
  if (!S_ISREG(st.st_mode)) refuse("Cannot open '" + path + "': not a regular file");
  struct statvfs fs {};
  if (::fstatvfs(fd_, &fs) == 0 && fs.f_blocks > 0 && fs.f_bavail == 0)
    refuse(EInOutError("Cannot write", path, ENOSPC).what());
  fileSize_ = static_cast<uint64_t>(st.st_size);
  // A line that a crash cut short stays on a line of its own: ours begin on the next.
  if (fileSize_ > 0 && !EndsInNewline(target_)) out_.assign(1, '\n');
}

bool TLogFile::Append(const TLogRecord& record) {
  if (fd_ < 0) return false;
  line_.clear();
  BuildLine(record);
  const uint64_t size = fileSize_ + out_.size();
  if (options_.MaxBytes && size > 0 && size + line_.size() > options_.MaxBytes) {
    if (!Flush() || !Rotate()) return false;
  }
  out_ += line_;
  return out_.size() < kWriteChunk || Flush();
}

void TLogFile::BuildLine(const TLogRecord& r) {
  switch (r.Kind) {
    case TLogRecordKind::Traffic:
      trafficLines_.Append(DecodeFrameRaw(reinterpret_cast<const uint8_t*>(r.Frame.data()),
                                          r.Frame.size(), r.WireLength),
                           r.Time, names_, line_);
      break;
    case TLogRecordKind::Alert:
      idsLines_.Append(r.Row, line_);
      break;
    case TLogRecordKind::Event:
      AppendEventLine(options_.Format, r.Time, r.Text, line_);
      break;
  }
}

bool TLogFile::Flush() {
  if (fd_ < 0) return false;
  if (out_.empty()) return true;
  size_t done = 0;
  if (!WriteAll(fd_, out_.data(), out_.size(), done)) {
    const int err = errno;
    // The file keeps whole lines only: the part of a line that got in goes again.
    const size_t lastEnd = done ? out_.rfind('\n', done - 1) : std::string::npos;
    const size_t keep = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    (void)::ftruncate(fd_, static_cast<off_t>(fileSize_ + keep));
    return Fail("Cannot write", err);
  }
  fileSize_ += out_.size();
  out_.clear();
  return true;
}

bool TLogFile::Rotate() {
  ::close(fd_);
  fd_ = -1;
  if (::rename(target_.c_str(), (target_ + ".1").c_str()) != 0) return Fail("Cannot rename", errno);
  fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               0666);
  if (fd_ < 0) return Fail("Cannot create", errno);
  fileSize_ = 0;
  return true;
}

bool TLogFile::Fail(const std::string& what, int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  out_.clear();
  failure_ = EInOutError(what, options_.Path, err).what();
  return false;
}

}  // namespace tarn
