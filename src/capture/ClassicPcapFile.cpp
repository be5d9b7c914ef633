// The plain classic pcap reader, and its hand-over to libpcap.
#include "capture/ClassicPcapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/PcapSource.h"
#include "capture/ReadAhead.h"

namespace tarn {
namespace {

constexpr uint32_t kMagic = 0xa1b2c3d4;  // microsecond time stamps
constexpr uint32_t kSwappedMagic = 0xd4c3b2a1;
constexpr size_t kFileHeader = 24;
constexpr size_t kRecordHeader = 16;
// libpcap's largest snapshot length for Ethernet; a file header asking for 0 or more gets this.
constexpr uint32_t kMaxSnapLength = 262144;
// The read-ahead ring: blocks small enough to be still in the cache when their frames are
// decoded, a few of them so that the reading thread can keep ahead.
constexpr size_t kBlockSize = 256 * 1024;
constexpr size_t kBlocks = 4;
constexpr size_t kLargestRecord = kRecordHeader + kMaxSnapLength;
constexpr int kBatch = 256;

uint32_t Swap(uint32_t v) {
  return __builtin_bswap32(v);
}

uint32_t Load(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Reads exactly size bytes unless the file ends first; -1 on an error.
ssize_t ReadFully(int fd, uint8_t* to, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, to + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

std::unique_ptr<TClassicPcapFile> TClassicPcapFile::Open(const std::string& path) {
  if (path == "-") return nullptr;  // standard input: libpcap's
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // Only a regular file can be read by libpcap from a given record should it have to take over;
  // pipes and devices are libpcap's from the beginning.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  uint8_t header[kFileHeader];
  if (ReadFully(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
    close(fd);
    return nullptr;
  }
  const uint32_t magic = Load(header);
  const bool swapped = magic == kSwappedMagic;
  auto field = [&](size_t at) { return swapped ? Swap(Load(header + at)) : Load(header + at); };
  auto half = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, header + at, sizeof v);
    return swapped ? __builtin_bswap16(v) : v;
  };
  if ((magic != kMagic && !swapped) || half(4) != 2 || half(6) != 4 || field(20) != 1) {
    close(fd);
    return nullptr;
  }
  uint32_t snap = field(16);
  if (snap == 0 || snap > kMaxSnapLength) snap = kMaxSnapLength;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<TClassicPcapFile>(
      new TClassicPcapFile(fd, swapped, snap, static_cast<uint64_t>(st.st_size)));
}

TClassicPcapFile::TClassicPcapFile(int fd, bool swapped, uint32_t snapLength, uint64_t size)
    : fd_(fd),
      swapped_(swapped),
      snapLength_(snapLength),
      ahead_(std::make_unique<TReadAhead>(fd, kBlockSize, kBlocks, kLargestRecord)),
      handedOnTo_(kFileHeader),
      size_(size) {}

TClassicPcapFile::~TClassicPcapFile() {
  ahead_.reset();  // its thread reads fd_
  if (fd_ >= 0) close(fd_);
}

uint32_t TClassicPcapFile::Field(const uint8_t* at) const {
  return swapped_ ? Swap(Load(at)) : Load(at);
}

bool TClassicPcapFile::Fill(size_t need) {
  while (static_cast<size_t>(end_ - pos_) < need) {
    TReadAhead::TBlock* next = ahead_->Next();
    if (!next) {
      eof_ = !ahead_->Failed();
      return false;
    }
    // The unfinished record goes in front of the next block's bytes (never more than one
    // record, which the room in front holds).
    const size_t rest = static_cast<size_t>(end_ - pos_);
    if (rest > 0) std::memcpy(next->Bytes - rest, pos_, rest);
    ahead_->Release(block_);
    block_ = next;
    pos_ = next->Bytes - rest;
    end_ = next->Bytes + next->Size;
  }
  return true;
}

bool TClassicPcapFile::HandOver() {
  if (block_) ahead_->Release(block_);
  block_ = nullptr;
  // Its thread moves the file position that libpcap's duplicate of fd_ shares. Its blocks stay
  // for the receivers that hold some.
  ahead_->Stop();
  retired_ = std::move(ahead_);
  std::string reason;
  libpcap_ = TFilePcapSource::Resume(fd_, handedOnTo_, reason);
  close(fd_);
  fd_ = -1;
  if (!libpcap_) {
    lastError_ = reason;
    atEnd_ = true;
    return false;
  }
  return true;
}

int TClassicPcapFile::Read(TFrameDispatch dispatch, void* receiver) {
  if (atEnd_) return 0;
  if (!libpcap_) {
    int n = 0;
    while (n < kBatch) {
      if (!Fill(kRecordHeader)) {
        // The file ends on a record boundary: done. A part of a header, or a read error, is
        // for libpcap to report.
        if (eof_ && pos_ == end_) {
          atEnd_ = true;
          return n;
        }
        break;
      }
      const uint32_t caplen = Field(pos_ + 8);
      if (caplen > snapLength_ || !Fill(kRecordHeader + caplen)) break;
      const uint8_t* h = pos_;
      TCapturedFrame frame;
      frame.Data = h + kRecordHeader;
      frame.CapturedLength = caplen;
      frame.WireLength = Field(h + 12);
      // As libpcap reads them: seconds are a signed 32-bit value, except in a file of the other
      // byte order, where its byte swap leaves them unsigned.
      frame.Seconds = swapped_ ? int64_t{Field(h)} : int64_t{static_cast<int32_t>(Field(h))};
      frame.Microseconds = static_cast<int32_t>(Field(h + 4));
      // The record lies in the current block (its front room included), which a receiver may
      // hold beyond the dispatch.
      if (ahead_->CanHold()) {
        frame.Keeper = ahead_.get();
        frame.Unit = block_;
      }
      pos_ += kRecordHeader + caplen;
      handedOnTo_ += kRecordHeader + caplen;
      ++n;
      dispatch(receiver, frame);
    }
    if (n == kBatch) return n;
    // Something this reader leaves to libpcap: the frames so far are out, the rest is its.
    if (!HandOver()) return -1;
    if (n > 0) return n;
  }
  const int n = libpcap_->Read(dispatch, receiver);
  if (n < 0) lastError_ = libpcap_->LastError();
  return n;
}

TReadProgress TClassicPcapFile::Progress() const {
  if (libpcap_) return libpcap_->Progress();
  return {static_cast<uint64_t>(handedOnTo_), size_};
}

bool TClassicPcapFile::AtEnd() const {
  return libpcap_ ? libpcap_->AtEnd() : atEnd_;
}

const std::string& TClassicPcapFile::LastError() const {
  return lastError_;
}

}  // namespace tarn
