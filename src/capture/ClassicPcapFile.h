// Reading Ethernet captures in the classic pcap format without libpcap: a second thread reads
// the file ahead in blocks (TReadAhead) and frames are handed on from where read(2) put them,
// instead of being copied record by record through stdio. Only the plain case is read here: a
// microsecond file of format 2.4 with Ethernet frames whose records keep within the snapshot
// length. Anything else, at the start or at any record (an odd length, a cut-off end), goes to
// libpcap from that record on, so frames and errors are always exactly libpcap's. libpcap reads
// on through the descriptor opened here, never the name, and from that record, not the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/PacketSource.h"
#include "capture/ReadAhead.h"

namespace tarn {

class TFilePcapSource;

class TClassicPcapFile final : public TPacketSource {
 public:
  // Null when the file is not a plain classic Ethernet capture (or cannot be opened); the
  // caller then opens it with libpcap, which gives the reason.
  static std::unique_ptr<TClassicPcapFile> Open(const std::string& path);
  ~TClassicPcapFile() override;

  int Read(TFrameDispatch dispatch, void* receiver) override;
  bool AtEnd() const override;
  const std::string& LastError() const override;
  int LinkType() const override { return 1; }  // DLT_EN10MB
  TReadProgress Progress() const override;
  // Whether libpcap has taken over (for tests).
  bool HandedOver() const { return libpcap_ != nullptr; }

 private:
  TClassicPcapFile(int fd, bool swapped, uint32_t snapLength, uint64_t size);
  // Makes at least need bytes lie in one piece at pos_; false at the end of the file or on a
  // read error.
  bool Fill(size_t need);
  // Hands the rest of the file to libpcap, from the first frame not handed on here.
  bool HandOver();
  uint32_t Field(const uint8_t* at) const;

  int fd_;
  bool swapped_;
  uint32_t snapLength_;
  std::unique_ptr<TReadAhead> ahead_;
  std::unique_ptr<TReadAhead> retired_;  // after the hand-over to libpcap, for held blocks
  TReadAhead::TBlock* block_ = nullptr;  // the block being parsed
  const uint8_t* pos_ = nullptr;         // the next record
  const uint8_t* end_ = nullptr;         // the end of the bytes read so far
  int64_t handedOnTo_;                   // the file offset of the first record not handed on
  uint64_t size_;
  bool eof_ = false;
  bool atEnd_ = false;
  std::unique_ptr<TFilePcapSource> libpcap_;
  std::string lastError_;
};

}  // namespace tarn
