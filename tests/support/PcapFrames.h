// Reads every frame of a capture file into memory (bytes as captured, wire length, time stamp),
// for tests that replay real traffic. Throws when the file cannot be opened.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

struct TPcapFrame {
  std::vector<uint8_t> Bytes;
  uint32_t WireLength = 0;
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
};

inline std::vector<TPcapFrame> ReadPcapFrames(const std::string& path) {
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) throw std::runtime_error("cannot open capture " + path + ": " + err);
  std::vector<TPcapFrame> frames;
  pcap_pkthdr* hdr = nullptr;
  const u_char* data = nullptr;
  while (pcap_next_ex(p, &hdr, &data) == 1) {
    TPcapFrame f;
    // Each frame gets its own exactly-sized buffer so that ASan sees any read past its end.
    f.Bytes.assign(data, data + hdr->caplen);
    f.Bytes.shrink_to_fit();
    f.WireLength = hdr->len;
    f.Seconds = hdr->ts.tv_sec;
    f.Microseconds = static_cast<int32_t>(hdr->ts.tv_usec);
    frames.push_back(std::move(f));
  }
  pcap_close(p);
  return frames;
}

}  // namespace tarn::test
