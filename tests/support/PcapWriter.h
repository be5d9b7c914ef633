// Writes classic pcap files (microsecond time stamps) for tests: any link type, frames stored
// shorter than their wire length, chosen time stamps. Each frame is flushed as it is added, so
// the file can be read while the writer still lives.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

class TPcapWriter {
 public:
  explicit TPcapWriter(const std::string& path, uint32_t linkType = 1, uint32_t snapLength = 262144)
      : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write " + path);
    Put32(0xa1b2c3d4);
    Put16(2);
    Put16(4);
    Put32(0);  // time zone
    Put32(0);  // accuracy
    Put32(snapLength);
    Put32(linkType);
    out_.flush();
  }

  // wireLength 0: the frame's own size.
  TPcapWriter& Add(const std::vector<uint8_t>& frame, uint32_t wireLength = 0,
                   int64_t seconds = 1700000000, uint32_t microseconds = 0) {
    Put32(static_cast<uint32_t>(seconds));
    Put32(microseconds);
    Put32(static_cast<uint32_t>(frame.size()));
    Put32(wireLength ? wireLength : static_cast<uint32_t>(frame.size()));
    out_.write(reinterpret_cast<const char*>(frame.data()),
               static_cast<std::streamsize>(frame.size()));
    out_.flush();
    return *this;
  }

 private:
  // Host byte order, as the magic number tells readers.
  void Put32(uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void Put16(uint16_t v) { out_.write(reinterpret_cast<const char*>(&v), 2); }

  std::ofstream out_;
};

}  // namespace tarn::test
