// The gzip capture source: inflating on a thread of its own, libpcap reading the result.
#include "capture/GzipCapture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "capture/PcapSource.h"

namespace tarn {
namespace {

constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};
// Compressed bytes read at a time, and inflated bytes handed on at a time.
constexpr size_t kChunk = 256 * 1024;

// Opens path for reading as a regular file only, without blocking on a FIFO; -1 with reason.
int OpenRegular(const std::string& path, uint64_t& size, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    reason = "not a regular file";
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool StartsWithMagic(int fd) {
  unsigned char head[2] = {};
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kGzipMagic, sizeof head) == 0;
}

// False when the reading side has gone (or the socket failed).
bool SendAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool IsGzipFile(const std::string& path) {
  uint64_t size = 0;
  std::string reason;
  const int fd = OpenRegular(path, size, reason);
  if (fd < 0) return false;
  const bool gzip = StartsWithMagic(fd);
  ::close(fd);
  return gzip;
}

std::unique_ptr<TGzipCaptureSource> TGzipCaptureSource::Open(const std::string& path,
                                                             std::string& reason) {
  uint64_t size = 0;
  const int fd = OpenRegular(path, size, reason);
  if (fd < 0) return nullptr;
  if (!StartsWithMagic(fd)) {
    reason = "not a gzip file";
    ::close(fd);
    return nullptr;
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<TGzipCaptureSource> source(new TGzipCaptureSource(fd, size, ends[1]));
  // libpcap takes the reading end (closed with it) and reads the file header at once.
  source->pcap_ = TFilePcapSource::OverDescriptor(ends[0], reason);
  if (!source->pcap_) {
    // The reading end is closed already, so the thread's next send fails and it ends. What
    // libpcap could not read may be what zlib could not inflate.
    source->Join();
    if (!source->inflateError_.empty()) reason = source->inflateError_;
    return nullptr;
  }
  return source;
}

TGzipCaptureSource::TGzipCaptureSource(int file, uint64_t size, int writeEnd)
    : file_(file), size_(size) {
  thread_ = std::thread([this, writeEnd] { Inflate(writeEnd); });
}

TGzipCaptureSource::~TGzipCaptureSource() {
  // Closing the reading end ends a thread still inflating: its next send fails.
  pcap_.reset();
  Join();
  ::close(file_);
}

void TGzipCaptureSource::Join() {
  if (thread_.joinable()) thread_.join();
}

void TGzipCaptureSource::Inflate(int out) {
  z_stream zs{};
  // 16 + the largest window: gzip members only.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    inflateError_ = "cannot start inflating the compressed file";
    ::close(out);
    return;
  }
  std::vector<unsigned char> in(kChunk), inflated(kChunk);
  uint64_t read = 0;         // compressed bytes read from the file
  bool memberEnded = false;  // at the end of a gzip member: the file may end here
  for (;;) {
    if (zs.avail_in == 0) {
      const ssize_t n = ::read(file_, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        inflateError_ = "cannot read the compressed file at byte " + std::to_string(read) + ": " +
                        std::strerror(errno);
        break;
      }
      if (n == 0) {
        if (!memberEnded)
          inflateError_ = "the compressed file is cut off: it ends at byte " +
                          std::to_string(read) + " within its compressed data";
        break;
      }
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
      read += static_cast<uint64_t>(n);
    }
    // Bytes after a member's end start another member, as gzip allows.
    if (memberEnded) {
      inflateReset(&zs);
      memberEnded = false;
    }
    zs.next_out = inflated.data();
    zs.avail_out = static_cast<uInt>(inflated.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = inflated.size() - zs.avail_out;
    const uint64_t at = read - zs.avail_in;
    if (produced > 0 && !SendAll(out, inflated.data(), produced)) break;  // the reader went
    consumed_.store(at, std::memory_order_relaxed);
    if (rc == Z_STREAM_END) {
      memberEnded = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateError_ = "the compressed file is damaged at byte " + std::to_string(at) + ": " +
                      (zs.msg ? zs.msg : "inflate error " + std::to_string(rc));
      break;
    }
  }
  inflateEnd(&zs);
  ::close(out);  // the reader sees the end of the stream
}

int TGzipCaptureSource::Read(TFrameDispatch dispatch, void* receiver) {
  if (atEnd_) return 0;
  const int n = pcap_->Read(dispatch, receiver);
  if (!pcap_->AtEnd()) return n;
  atEnd_ = true;
  // The stream ended: the thread has closed its end. A broken compressed stream is the cause of
  // whatever libpcap saw at the end (a cut record, say), so its reason is the one given.
  Join();
  if (!inflateError_.empty()) {
    lastError_ = inflateError_;
    return -1;
  }
  if (n < 0) lastError_ = pcap_->LastError();
  return n;
}

int TGzipCaptureSource::LinkType() const {
  return pcap_->LinkType();
}

TReadProgress TGzipCaptureSource::Progress() const {
  return {consumed_.load(std::memory_order_relaxed), size_};
}

}  // namespace tarn
