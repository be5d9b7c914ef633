// tarn scan over damaged and foreign capture files: a clear message and exit status 1, the
// frames before the damage scanned and counted, never a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

// Writes v into the four bytes from at, least significant byte first, overwriting what is there.
void PutLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(ScanFaults, DamagedOrForeignCaptureFiles) {
  test::TTempDir home;
  const std::string path = home.File("good.pcap");
  {
    test::TPcapWriter writer(path);
    for (int i = 0; i < 3; ++i) writer.Add(test::TFrameBuilder::Tcp().Build());
  }
  const std::string good = test::TTempDir::ReadAll(path);
  // Three equal frames follow the 24-byte file header, so each record (its 16-byte header plus
  // frame) is a third of the rest.
  const size_t record = (good.size() - 24) / 3;
  std::string huge = good;
  // Offset 8 of the second record header is its captured length; 0x7fffffff there leaves one
  // readable frame.
  PutLe32(huge, 24 + record + 8, 0x7fffffff);
  std::string snap = good;  // snapshot length 20: every record claims more than it may hold
  // Offset 16 of the file header holds the snapshot length.
  PutLe32(snap, 16, 20);
  struct TCase {
    const char* What;
    std::string Bytes;
    int Status;
    std::string Message;  // expected in standard error
  };
  const TCase cases[] = {
      {"cut in a record header", good.substr(0, 24 + record + 6), 1, "1 frames"},
      {"record longer than any frame", huge, 1, "1 frames"},
      {"only the file header", good.substr(0, 24), 0, "0 frames"},
      {"snapshot shorter than every record", snap, 0, "3 frames"},
      {"empty file", "", 1, "cannot read capture file"},
      {"half a file header", good.substr(0, 10), 1, "cannot read capture file"},
      {"binary garbage", std::string(4096, '\xa5'), 1, "cannot read capture file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = home.Write("case.pcap", c.Bytes);
    const auto r = test::RunTool({"scan", "--home", home.Path().string(), "--read", file});
    // A status of 128 or above is read as the tool dying by a signal.
    EXPECT_LT(r.Status, 128) << "killed by a signal: " << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    // Only success or failure is compared, not the exact nonzero status.
    EXPECT_EQ(r.Status == 0, c.Status == 0) << "status " << r.Status << ": " << r.Err;
  }
  // A folder passed as the capture must fail like an unreadable file.
  const auto dir =
      test::RunTool({"scan", "--home", home.Path().string(), "--read", home.Path().string()});
  EXPECT_EQ(dir.Status, 1);
  EXPECT_NE(dir.Err.find("cannot read capture file"), std::string::npos) << dir.Err;
}

}  // namespace
}  // namespace tarn
