// tarn: headless detection over a capture file or an interface.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf("usage: tarn <command> [options]\n");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "tarn: unknown command '%s' (see tarn --help)\n", argv[1]);
  return 2;
}
