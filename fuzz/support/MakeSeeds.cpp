// Builds seed inputs for the fuzz targets from real files that are not kept in the repository:
//   frames <out> <max> <capture>...   every distinct frame of each capture as one file (at most
//                                     max per capture)
//   lines <out> <n> <text file>...    each text file cut into pieces of n lines
// Seeds are named after their source, so a rerun replaces them instead of piling up copies.
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

void WriteSeed(const fs::path& out, const std::string& name, const std::string& bytes) {
  std::ofstream(out / name, std::ios::binary | std::ios::trunc) << bytes;
}

int Frames(const fs::path& out, long maxPerFile, int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_open_offline(argv[i], err);
    if (!p) {
      std::fprintf(stderr, "skipping %s: %s\n", argv[i], err);
      continue;
    }
    const std::string stem = fs::path(argv[i]).stem().string();
    std::set<std::string> seen;
    pcap_pkthdr* hdr = nullptr;
    const u_char* data = nullptr;
    long n = 0;
    while (n < maxPerFile && pcap_next_ex(p, &hdr, &data) == 1) {
      std::string frame(reinterpret_cast<const char*>(data), hdr->caplen);
      if (!seen.insert(frame).second) continue;
      WriteSeed(out, stem + "-" + std::to_string(n++), frame);
    }
    pcap_close(p);
  }
  return 0;
}

int Lines(const fs::path& out, long perPiece, int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "skipping %s: cannot read\n", argv[i]);
      continue;
    }
    const std::string stem = fs::path(argv[i]).stem().string();
    std::string line, piece;
    long lines = 0, pieces = 0;
    while (std::getline(in, line)) {
      piece += line + "\n";
      if (++lines == perPiece) {
        WriteSeed(out, stem + "-" + std::to_string(pieces++), piece);
        piece.clear();
        lines = 0;
      }
    }
    if (!piece.empty()) WriteSeed(out, stem + "-" + std::to_string(pieces), piece);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s frames|lines <out> <count> <file>...\n", argv[0]);
    return 2;
  }
  const std::string cmd = argv[1];
  const fs::path out = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  fs::create_directories(out);
  if (cmd == "frames") return Frames(out, count, argc - 4, argv + 4);
  if (cmd == "lines") return Lines(out, count, argc - 4, argv + 4);
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
