// Every form a capture file comes in reads as the same frames: classic pcap in either byte order
// with micro- or nanosecond stamps, pcapng over several interfaces, and each of them compressed
// with gzip (told by the content, in one member or several). A cut or damaged compressed file
// hands on the frames before the break, then one read error that says where it broke.
#include "support/CaptureFormats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture/CaptureBackend.h"
#include "capture/PacketSource.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using test::TPcapFrame;

struct TReadResult {
  std::vector<TPcapFrame> Frames;
  // Empty when the file read to its end; when Opened is false, this holds the reason the file
  // could not be opened.
  std::string Error;  // the read error that ended the file, if any
  TReadProgress Progress;
  bool Opened = false;
};

// The backend decides the format from the content; Read hands each frame to keep until AtEnd, and
// a negative result stops reading with the source's LastError, while Progress is taken either way.
TReadResult ReadThroughBackend(const std::string& path) {
  TReadResult out;
  std::string message, reason;
  std::unique_ptr<TPacketSource> source = CaptureFileBackend(path).Open(path, message, reason);
  if (!source) {
    out.Error = reason;
    return out;
  }
  out.Opened = true;
  // Copies the captured bytes into a frame of its own and appends it to the vector passed in as
  // receiver.
  auto keep = [](void* receiver, const TCapturedFrame& f) {
    TPcapFrame frame;
    frame.Bytes.assign(f.Data, f.Data + f.CapturedLength);
    frame.WireLength = f.WireLength;
    frame.Seconds = f.Seconds;
    frame.Microseconds = f.Microseconds;
    static_cast<std::vector<TPcapFrame>*>(receiver)->push_back(std::move(frame));
  };
  while (!source->AtEnd()) {
    if (source->Read(keep, &out.Frames) < 0) {
      out.Error = source->LastError();
      break;
    }
  }
  out.Progress = source->Progress();
  return out;
}

// Seed 5 makes every run produce the same frames: lengths 14 to 1513, every third frame 100 bytes
// longer on the wire than captured, seconds advancing every 7 frames (frames 7 to 13 at
// 1700000001), microseconds below 1000000.
std::vector<TPcapFrame> SomeFrames(size_t count) {
  std::mt19937 rng(5);
  std::vector<TPcapFrame> frames(count);
  for (size_t i = 0; i < count; ++i) {
    TPcapFrame& f = frames[i];
    f.Bytes.resize(14 + rng() % 1500);
    for (uint8_t& b : f.Bytes) b = static_cast<uint8_t>(rng());
    f.WireLength = static_cast<uint32_t>(f.Bytes.size() + (i % 3 == 0 ? 100 : 0));
    f.Seconds = 1700000000 + static_cast<int64_t>(i / 7);
    f.Microseconds = static_cast<int32_t>(rng() % 1000000);
  }
  return frames;
}

void ExpectSameFrames(const std::vector<TPcapFrame>& got, const std::vector<TPcapFrame>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Bytes, want[i].Bytes) << "frame " << i;
    EXPECT_EQ(got[i].WireLength, want[i].WireLength) << "frame " << i;
    EXPECT_EQ(got[i].Seconds, want[i].Seconds) << "frame " << i;
    EXPECT_EQ(got[i].Microseconds, want[i].Microseconds) << "frame " << i;
    // Stops at the first frame with a difference, and also after the first frame if anything
    // failed earlier in the test.
    if (::testing::Test::HasFailure()) return;
  }
}

// Five formats, each plain, in one gzip member and in four, give fifteen reads of the same 3000
// frames.
TEST(CaptureFormats, EveryFormatAndItsGzipCopyReadAsTheSameFrames) {
  test::TTempDir dir;
  const std::vector<TPcapFrame> frames = SomeFrames(3000);
  const struct {
    const char* Name;
    std::string Bytes;
  } formats[] = {
      {"classic", test::ClassicPcap(frames, false, false)},
      {"classic, big-endian", test::ClassicPcap(frames, true, false)},
      {"classic, nanoseconds", test::ClassicPcap(frames, false, true)},
      {"classic, nanoseconds, big-endian", test::ClassicPcap(frames, true, true)},
      {"pcapng, three interfaces", test::Pcapng(frames, 3)},
  };
  for (const auto& format : formats) {
    for (const int members : {0, 1, 4}) {  // 0: not compressed
      SCOPED_TRACE(std::string(format.Name) + ", gzip members " + std::to_string(members));
      // The name says nothing: the content decides.
      const std::string bytes = members ? test::Gzip(format.Bytes, members) : format.Bytes;
      const std::string path = dir.Write("capture.bin", bytes);
      const TReadResult r = ReadThroughBackend(path);
      ASSERT_TRUE(r.Opened) << r.Error;
      EXPECT_EQ(r.Error, "");
      ExpectSameFrames(r.Frames, frames);
      // Progress counts bytes of the file as stored, so for gzip it is the compressed size.
      EXPECT_EQ(r.Progress.Total, bytes.size());
      EXPECT_EQ(r.Progress.Done, bytes.size());
    }
  }
}

// Every shared capture, compressed here, must give the same frames and the same error as the plain
// file; the final count guards against an empty folder passing.
TEST(CaptureFormats, SharedCapturesReadTheSameCompressed) {
  const std::filesystem::path shared = std::filesystem::path(TARN_SHARED_TESTDATA) / "pcap";
  if (!std::filesystem::is_directory(shared))
    GTEST_SKIP() << "no shared test captures at " << shared;
  test::TTempDir dir;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    SCOPED_TRACE(entry.path().filename().string());
    const TReadResult plain = ReadThroughBackend(entry.path().string());
    const std::string gz = dir.Write(entry.path().filename().string() + ".gz",
                                     test::Gzip(test::TTempDir::ReadAll(entry.path().string())));
    const TReadResult compressed = ReadThroughBackend(gz);
    ASSERT_TRUE(plain.Opened && compressed.Opened);
    ExpectSameFrames(compressed.Frames, plain.Frames);
    EXPECT_EQ(compressed.Error, plain.Error);
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST(CaptureFormats, BrokenCompressedFileKeepsTheFramesBeforeTheBreakAndSaysWhere) {
  test::TTempDir dir;
  const std::vector<TPcapFrame> frames = SomeFrames(3000);
  const std::string good = test::Gzip(test::ClassicPcap(frames, false, false));
  std::string damaged = good;
  // XOR with 0x55 changes one byte in the middle of the compressed stream.
  damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x55);
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Says;
    bool IntactFrames;  // a changed byte inflates to changed frames until zlib notices
  } cases[] = {
      {"cut off in the middle", good.substr(0, good.size() / 2), "cut off", true},
      {"cut off before its check sum", good.substr(0, good.size() - 3), "cut off", true},
      {"a changed byte", damaged, "damaged at byte", false},
      {"only the gzip magic", good.substr(0, 2), "cut off", true},
      {"no capture inside", test::Gzip(std::string(5000, 'x')), "unknown file format", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Write("broken.pcap.gz", c.Bytes);
    const TReadResult r = ReadThroughBackend(path);
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << r.Error;
    // A broken file never yields more frames than were written.
    ASSERT_LE(r.Frames.size(), frames.size());
    // A changed byte may inflate into changed frames before zlib notices, so only the message is
    // checked there.
    if (!c.IntactFrames) continue;
    // What came out is the start of the capture, unchanged.
    ExpectSameFrames(r.Frames,
                     {frames.begin(), frames.begin() + static_cast<long>(r.Frames.size())});
  }
}

}  // namespace
}  // namespace tarn
