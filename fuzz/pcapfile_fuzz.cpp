// Fuzz target: any bytes as a capture file. Where the direct classic pcap reader takes the file,
// it must hand on exactly libpcap's frames (bytes, lengths, time stamps) and report exactly
// libpcap's errors, wherever in the file the bytes stop making sense.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/ClassicPcapFile.h"
#include "capture/PcapSource.h"
#include "support/FuzzCheck.h"

namespace {

struct TFrame {
  std::vector<uint8_t> Bytes;
  uint32_t Wire;
  int64_t Seconds;
  int32_t Micro;
  bool operator==(const TFrame&) const = default;
};

struct TRead {
  std::vector<TFrame> Frames;
  std::vector<std::string> Errors;
};

void Collect(void* receiver, const tarn::TCapturedFrame& f) {
  static_cast<std::vector<TFrame>*>(receiver)->push_back(
      {std::vector<uint8_t>(f.Data, f.Data + f.CapturedLength), f.WireLength, f.Seconds,
       f.Microseconds});
}

TRead ReadAll(tarn::TPacketSource& source) {
  TRead out;
  for (int guard = 0; !source.AtEnd() && guard < 100000; ++guard)
    if (source.Read(&Collect, &out.Frames) < 0) out.Errors.push_back(source.LastError());
  return out;
}

// One file per process, rewritten for every input.
const std::string& InputPath() {
  static const std::string path = [] {
    char name[] = "/tmp/tarn-pcapfile-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  auto direct = tarn::TClassicPcapFile::Open(path);
  if (!direct) return 0;
  const TRead got = ReadAll(*direct);
  std::string reason;
  auto libpcap = tarn::TFilePcapSource::Open(path, reason);
  FUZZ_CHECK(libpcap != nullptr);  // a file the direct reader opens, libpcap opens too
  const TRead want = ReadAll(*libpcap);
  FUZZ_CHECK(got.Errors == want.Errors);
  FUZZ_CHECK(got.Frames.size() == want.Frames.size());
  FUZZ_CHECK(got.Frames == want.Frames);
  return 0;
}
