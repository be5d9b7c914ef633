// Sends the frames of a capture file out of an interface at a given bit rate (wire bytes of the
// frames), for the line-rate benchmark in network namespaces. Prints "sent N".
//   pcap_replay INTERFACE FILE [MBIT_PER_S]
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pcap_replay INTERFACE FILE [MBIT_PER_S]\n", stderr);
    return 2;
  }
  const double mbps = argc > 3 ? std::atof(argv[3]) : 1000.0;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* in = pcap_open_offline(argv[2], errbuf);
  if (!in) {
    std::fprintf(stderr, "%s\n", errbuf);
    return 1;
  }
  pcap_t* out = pcap_open_live(argv[1], 65535, 0, 100, errbuf);
  if (!out) {
    std::fprintf(stderr, "%s\n", errbuf);
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  double bits = 0;
  unsigned long long sent = 0, failed = 0;
  pcap_pkthdr* header;
  const u_char* data;
  while (pcap_next_ex(in, &header, &data) == 1) {
    // Paced by the bits sent so far: ahead of the rate, wait; behind it, send at once.
    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(bits / (mbps * 1e6)));
    while (Clock::now() < due) {
    }
    if (pcap_sendpacket(out, data, static_cast<int>(header->caplen)) == 0)
      ++sent;
    else
      ++failed;
    bits += 8.0 * (header->caplen + 24);  // with preamble, frame check and gap
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent %llu\nfailed %llu\nseconds %.3f\nmbit_per_s %.0f\n", sent, failed, seconds,
              bits / seconds / 1e6);
  return 0;
}
