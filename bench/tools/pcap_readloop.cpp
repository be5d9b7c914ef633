// The baseline of the end-to-end benchmark: reads a capture file with pcap_next_ex and touches
// every frame, nothing else. The matcher's cost is reported as a ratio to this loop.
// --buffer BYTES reads through a stdio buffer of that size, as the capture file source does, so
// that a ratio can also be taken against the same file reading.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  size_t bufferSize = 0;
  if (argc == 4 && std::strcmp(argv[1], "--buffer") == 0) {
    bufferSize = std::strtoul(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcap_readloop [--buffer BYTES] CAPTURE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  char err[PCAP_ERRBUF_SIZE];
  std::unique_ptr<char[]> buffer;
  pcap_t* p = nullptr;
  if (bufferSize > 0) {
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
      std::perror("pcap_readloop");
      return 1;
    }
    buffer.reset(new char[bufferSize]);
    std::setvbuf(file, buffer.get(), _IOFBF, bufferSize);
    p = pcap_fopen_offline(file, err);
  } else {
    p = pcap_open_offline(argv[1], err);
  }
  if (!p) {
    std::fprintf(stderr, "pcap_readloop: %s\n", err);
    return 1;
  }
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  uint64_t frames = 0, bytes = 0, touch = 0;
  int rc;
  while ((rc = pcap_next_ex(p, &header, &data)) == 1) {
    ++frames;
    bytes += header->caplen;
    // One byte of the frame's tail keeps the loop honest about reading what it was given.
    if (header->caplen) touch += data[header->caplen - 1];
  }
  if (rc == PCAP_ERROR) std::fprintf(stderr, "pcap_readloop: %s\n", pcap_geterr(p));
  pcap_close(p);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames %llu bytes %llu seconds %.6f touch %llu\n",
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes),
              seconds, static_cast<unsigned long long>(touch));
  return rc == PCAP_ERROR ? 1 : 0;
}
