// Writes alerted frames to a classic pcap file (microsecond time stamps, Ethernet): the form that
// every capture reader opens. The file appears under its name only when it is whole: the frames
// go to a temporary file that replaces the target at Commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class TAtomicFileWriter;

class TAlertPcapWriter {
 public:
  // Throws EInOutError (naming the file and the reason) when the file cannot be created.
  explicit TAlertPcapWriter(const std::string& path);
  ~TAlertPcapWriter();  // without Commit nothing is left under the name

  // One frame: its capture time, its captured bytes and its length on the network.
  void Add(int64_t seconds, int32_t microseconds, const uint8_t* data, uint32_t capturedLength,
           uint32_t wireLength);
  // Writes what is left and puts the file in place; throws EInOutError when that fails.
  void Commit();
  uint64_t Count() const { return count_; }

 private:
  void Flush();

  std::string path_;
  std::unique_ptr<TAtomicFileWriter> file_;
  std::string buffer_;
  uint64_t count_ = 0;
};

}  // namespace tarn
