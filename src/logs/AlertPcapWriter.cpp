// Classic pcap records behind an atomic file.
#include "logs/AlertPcapWriter.h"

#include <cerrno>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/FileErrors.h"

namespace tarn {
namespace {

constexpr uint32_t kMagicMicroseconds = 0xa1b2c3d4;
constexpr uint32_t kSnapLength = 262144;  // libpcap's largest
constexpr uint32_t kLinkEthernet = 1;     // every frame reaches the detection Ethernet-shaped
constexpr size_t kFlushBytes = 1 << 20;

// Host byte order, as the magic number tells readers.
void Put32(std::string& out, uint32_t v) {
  out.append(reinterpret_cast<const char*>(&v), 4);
}
void Put16(std::string& out, uint16_t v) {
  out.append(reinterpret_cast<const char*>(&v), 2);
}

}  // namespace

TAlertPcapWriter::TAlertPcapWriter(const std::string& path)
    : path_(path), file_(std::make_unique<TAtomicFileWriter>(path)) {
  // The 24-byte global header goes into buffer_ and reaches the file only with the first Flush:
  // version 2.4, zero time zone and accuracy, then snap length and link type.
  Put32(buffer_, kMagicMicroseconds);
  Put16(buffer_, 2);
  Put16(buffer_, 4);
  Put32(buffer_, 0);  // time zone
  Put32(buffer_, 0);  // accuracy
  Put32(buffer_, kSnapLength);
  Put32(buffer_, kLinkEthernet);
}

TAlertPcapWriter::~TAlertPcapWriter() = default;

void TAlertPcapWriter::Add(int64_t seconds, int32_t microseconds, const uint8_t* data,
                           uint32_t capturedLength, uint32_t wireLength) {
  // Record fields stay within what readers accept: 300000 captured bytes are cut to 262144, and a
  // wire length below the captured one, 60 against 64, is raised to 64.
  if (capturedLength > kSnapLength) capturedLength = kSnapLength;
  if (microseconds < 0 || microseconds > 999999) microseconds = 0;
  Put32(buffer_, static_cast<uint32_t>(seconds));
  Put32(buffer_, static_cast<uint32_t>(microseconds));
  Put32(buffer_, capturedLength);
  Put32(buffer_, wireLength < capturedLength ? capturedLength : wireLength);
  if (capturedLength) buffer_.append(reinterpret_cast<const char*>(data), capturedLength);
  ++count_;
  // Records gather in memory and go out in writes of 1 MB or more.
  if (buffer_.size() >= kFlushBytes) Flush();
}

void TAlertPcapWriter::Flush() {
  // An empty buffer is not written; buffer_ is cleared only after a successful write.
  if (!buffer_.empty() && !file_->Write(buffer_.data(), buffer_.size()))
    throw EInOutError("Cannot write", path_, ENOSPC);
  buffer_.clear();
}

void TAlertPcapWriter::Commit() {
  Flush();
  if (!file_->Commit()) throw EInOutError("Cannot write", path_, ENOSPC);
}

}  // namespace tarn
