// Sends the frames of a capture file out of an interface at a given bit rate (wire bytes of the
// frames), for the line-rate benchmark in network namespaces. Prints "sent N". With SECONDS, the
// file is sent again and again until that much time has passed (the soak benchmark's endless
// flood), and a sender that fell behind (no free core) does not make up for it by sending faster
// than the rate, as no link of that rate could.
//   pcap_replay INTERFACE FILE [MBIT_PER_S [SECONDS]]
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pcap_replay INTERFACE FILE [MBIT_PER_S [SECONDS]]\n", stderr);
    return 2;
  }
  const double mbps = argc > 3 ? std::atof(argv[3]) : 1000.0;
  const double loopSeconds = argc > 4 ? std::atof(argv[4]) : 0.0;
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
  auto paceStart = start;  // the rate counts from here
  constexpr auto kMaxLag = std::chrono::milliseconds(10);
  double bits = 0, pacedBits = 0;
  unsigned long long sent = 0, failed = 0, loops = 1;
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(loopSeconds));
  pcap_pkthdr* header;
  const u_char* data;
  for (;;) {
    if (pcap_next_ex(in, &header, &data) != 1) {
      if (loopSeconds <= 0 || sent == 0 || Clock::now() >= end) break;
      pcap_close(in);
      in = pcap_open_offline(argv[2], errbuf);
      if (!in) {
        std::fprintf(stderr, "%s\n", errbuf);
        return 1;
      }
      ++loops;
      continue;
    }
    if (loopSeconds > 0 && Clock::now() >= end) break;
    // Paced by the bits sent so far: ahead of the rate, wait; behind it, send at once.
    const auto due = paceStart + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(pacedBits / (mbps * 1e6)));
    const auto now = Clock::now();
    if (loopSeconds > 0 && now > due + kMaxLag) {
      paceStart = now;
      pacedBits = 0;
    }
    while (Clock::now() < due) {
    }
    if (pcap_sendpacket(out, data, static_cast<int>(header->caplen)) == 0)
      ++sent;
    else
      ++failed;
    const double frameBits = 8.0 * (header->caplen + 24);  // with preamble, frame check and gap
    bits += frameBits;
    pacedBits += frameBits;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent %llu\nfailed %llu\nloops %llu\nseconds %.3f\nmbit_per_s %.0f\n", sent, failed,
              loops, seconds, bits / seconds / 1e6);
  return 0;
}
