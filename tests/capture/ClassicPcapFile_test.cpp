// The direct classic pcap reader must hand on exactly what libpcap hands on: the same frames,
// time stamps and lengths, and for damaged files the same frames before the same error. Each
// file is read by both and the results compared; the plain files must really be read by the
// direct reader, and the odd ones must reach libpcap, through the file the reader opened and
// from the first record it left.
#include "capture/ClassicPcapFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "capture/PcapSource.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using Bytes = std::vector<uint8_t>;

struct TRecordSpec {
  uint32_t Seconds = 1700000000, Micro = 0;
  uint32_t Captured = 60, Wire = 0;  // Wire 0: same as Captured
  uint32_t Written = UINT32_MAX;     // bytes actually written (a cut-off end); all by default
};

// A classic pcap file in either byte order; frames filled with bytes that tell them apart.
Bytes MakeFile(const std::vector<TRecordSpec>& records, bool bigEndian = false,
               uint32_t magic = 0xa1b2c3d4, uint32_t snap = 262144, uint32_t link = 1) {
  Bytes out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(bigEndian ? v : v >> 8));
  };
  put32(magic);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(snap);
  put32(link);
  uint8_t fill = 1;
  for (const TRecordSpec& r : records) {
    Bytes record;
    std::swap(out, record);
    put32(r.Seconds);
    put32(r.Micro);
    put32(r.Captured);
    put32(r.Wire ? r.Wire : r.Captured);
    for (uint32_t i = 0; i < r.Captured; ++i) out.push_back(static_cast<uint8_t>(fill + i));
    ++fill;
    std::swap(out, record);
    const size_t keep = std::min<size_t>(
        record.size(), r.Written == UINT32_MAX ? record.size() : size_t{16} + r.Written);
    out.insert(out.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  return out;
}

struct TSeen {
  Bytes Data;
  uint32_t Wire;
  int64_t Seconds;
  int32_t Micro;
  bool operator==(const TSeen&) const = default;
};

struct TResult {
  std::vector<TSeen> Frames;
  std::vector<std::string> Errors;
};

void Collect(void* receiver, const TCapturedFrame& f) {
  static_cast<std::vector<TSeen>*>(receiver)->push_back(
      {Bytes(f.Data, f.Data + f.CapturedLength), f.WireLength, f.Seconds, f.Microseconds});
}

TResult ReadAll(TPacketSource& source) {
  TResult result;
  for (int guard = 0; !source.AtEnd() && guard < 1000000; ++guard)
    if (source.Read(&Collect, &result.Frames) < 0) result.Errors.push_back(source.LastError());
  return result;
}

TResult ReadWithLibpcap(const std::string& path) {
  std::string reason;
  auto source = TFilePcapSource::Open(path, reason);
  if (!source) return {{}, {"open: " + reason}};
  return ReadAll(*source);
}

std::string Write(const test::TTempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// Compares what the direct reader handed on with what libpcap hands on for the same file, and
// returns libpcap's reading.
TResult ExpectLibpcapsReading(const TResult& got, const std::string& path) {
  TResult want = ReadWithLibpcap(path);
  EXPECT_EQ(got.Errors, want.Errors);
  EXPECT_EQ(got.Frames.size(), want.Frames.size());
  EXPECT_TRUE(got.Frames == want.Frames);
  return want;
}

// Many frames of mixed sizes (records cross the reader's block boundaries), a few very large.
std::vector<TRecordSpec> ManyFrames(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<TRecordSpec> out;
  for (int i = 0; i < count; ++i) {
    TRecordSpec r;
    r.Seconds = 1700000000u + static_cast<uint32_t>(i);
    r.Micro = rng() % 1000000;
    r.Captured = rng() % 1515;
    if (i % 97 == 5) r.Captured = 65535 + rng() % 196609;  // up to the largest snapshot
    if (i % 7 == 0) r.Wire = r.Captured + 100;
    out.push_back(r);
  }
  return out;
}

TEST(ClassicPcapFile, PlainFilesReadDirectlyGiveLibpcapsFrames) {
  test::TTempDir dir;
  std::vector<TRecordSpec> biggest = ManyFrames(3, 40);
  biggest.push_back({1, 2, 262144, 0});            // the largest frame libpcap takes
  biggest.push_back({0x80000000u, 999999, 0, 0});  // a time stamp past 2038, an empty frame
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"little-endian", MakeFile(ManyFrames(1, 3000))},
      {"big-endian", MakeFile(ManyFrames(2, 3000), true)},
      {"largest frames, odd stamps", MakeFile(biggest)},
      {"largest frames, odd stamps, big-endian", MakeFile(biggest, true)},
      {"snapshot length 0 in the header", MakeFile(ManyFrames(4, 50), false, 0xa1b2c3d4, 0)},
      {"no frames", MakeFile({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(dir, "plain.pcap", c.File);
    auto direct = TClassicPcapFile::Open(path);
    ASSERT_TRUE(direct);
    const TResult got = ReadAll(*direct);
    EXPECT_FALSE(direct->HandedOver());
    EXPECT_TRUE(ExpectLibpcapsReading(got, path).Errors.empty());
  }
}

TEST(ClassicPcapFile, OddRecordsAndCutOffEndsGoToLibpcapFromThatRecord) {
  test::TTempDir dir;
  std::vector<TRecordSpec> base = ManyFrames(7, 600);
  auto with = [&](size_t at, TRecordSpec odd) {
    std::vector<TRecordSpec> r = base;
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), odd);
    return r;
  };
  std::vector<TRecordSpec> cutData = base, cutHeader = base;
  cutData.back().Captured = 1000;
  cutData.back().Written = 300;
  cutHeader.back().Written = 0;
  std::vector<TRecordSpec> shortSnap = ManyFrames(8, 30);
  for (auto& r : shortSnap) r.Captured = std::min<uint32_t>(r.Captured, 90);
  shortSnap[10].Captured = 500;  // longer than the file's snapshot length of 100

  Bytes halfHeader = MakeFile(base);
  halfHeader.resize(halfHeader.size() + 7, 0);  // 7 bytes of a next record header

  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"frame longer than any snapshot", MakeFile(with(400, {5, 0, 300000, 0}))},
      {"data cut off", MakeFile(cutData)},
      {"header cut off", MakeFile(cutHeader)},
      {"a part of a header at the end", halfHeader},
      {"frame longer than the file's snapshot", MakeFile(shortSnap, false, 0xa1b2c3d4, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(dir, "odd.pcap", c.File);
    auto direct = TClassicPcapFile::Open(path);
    ASSERT_TRUE(direct);
    const TResult got = ReadAll(*direct);
    EXPECT_TRUE(direct->HandedOver());
    ExpectLibpcapsReading(got, path);
  }
}

// Reads source to its end on a thread of its own. A read blocked on the FIFO at fifo fails the
// test instead of hanging the suite: after a generous wait, writers come and go on the FIFO
// (each lets a blocked open or read go on) until the read returns.
TResult ReadAllUnblocking(TPacketSource& source, const std::string& fifo) {
  auto reading = std::async(std::launch::async, [&] { return ReadAll(source); });
  if (reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return reading.get();
  ADD_FAILURE() << "the read blocked on the FIFO put in the file's place";
  while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  return reading.get();
}

// What lies at the file's name when libpcap takes over is no matter: it reads on in the file
// the direct reader opened.
TEST(ClassicPcapFile, HandOverReadsTheFileOpenedNotTheName) {
  test::TTempDir dir;
  std::vector<TRecordSpec> records = ManyFrames(11, 600);
  records.insert(records.begin() + 100, {5, 0, 300000, 0});  // longer than any snapshot
  const std::string original = Write(dir, "original.pcap", MakeFile(records));
  const std::string other = Write(dir, "other.pcap", MakeFile(ManyFrames(12, 600)));
  const std::string fifo = dir.File("fifo");
  const struct {
    const char* Name;
    std::function<void(const std::string& path)> Replace;
  } cases[] = {
      {"a FIFO renamed over it",
       [&](const std::string& path) {
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         ASSERT_EQ(std::rename(fifo.c_str(), path.c_str()), 0);
       }},
      {"another capture renamed over it",
       [&](const std::string& path) {
         std::filesystem::copy_file(other, fifo);
         ASSERT_EQ(std::rename(fifo.c_str(), path.c_str()), 0);
       }},
      {"removed", [](const std::string& path) { ASSERT_TRUE(std::filesystem::remove(path)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File("capture.pcap");
    std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
    auto direct = TClassicPcapFile::Open(path);
    ASSERT_TRUE(direct);
    c.Replace(path);
    const TResult got = ReadAllUnblocking(*direct, path);
    EXPECT_TRUE(direct->HandedOver());
    ExpectLibpcapsReading(got, original);
    std::filesystem::remove(path);
  }
}

// A stop that comes as libpcap takes over is seen after one batch however much of the file came
// before: libpcap starts at the first record left to it and never reads again what was handed
// on. The last record handed on is spoiled in the file then, which a re-read would stumble over.
TEST(ClassicPcapFile, HandOverStartsAtTheFirstRecordLeftToLibpcap) {
  test::TTempDir dir;
  constexpr uint32_t kSnap = 1500;
  std::vector<TRecordSpec> records = ManyFrames(13, 6000);  // several times libpcap's buffer
  for (TRecordSpec& r : records) r.Captured = std::min(r.Captured, kSnap);
  const size_t plain = records.size();
  records.push_back({7, 0, kSnap + 100, 0});  // longer than the file's snapshot: libpcap's
  records.push_back({8, 0, 60, 0});
  const Bytes file = MakeFile(records, false, 0xa1b2c3d4, kSnap);
  const std::string original = Write(dir, "original.pcap", file);
  const std::string path = Write(dir, "capture.pcap", file);
  off_t lastPlain = 24;
  for (size_t i = 0; i + 1 < plain; ++i) lastPlain += 16 + records[i].Captured;
  ASSERT_GT(static_cast<size_t>(lastPlain), 2 * kFileBufferSize);

  auto direct = TClassicPcapFile::Open(path);
  ASSERT_TRUE(direct);
  TResult got;
  while (!direct->HandedOver() && !direct->AtEnd())
    ASSERT_GT(direct->Read(&Collect, &got.Frames), 0);
  ASSERT_EQ(got.Frames.size(), plain);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint8_t beyondAnySnapshot[4] = {0xf0, 0xff, 0xff, 0xff};
  EXPECT_EQ(pwrite(fd, beyondAnySnapshot, 4, lastPlain + 8), 4);
  close(fd);

  // The read during which the stop comes: the frames after the hand-over at once.
  const int n = direct->Read(&Collect, &got.Frames);
  EXPECT_EQ(n, 2) << direct->LastError();
  const TResult rest = ReadAll(*direct);
  got.Frames.insert(got.Frames.end(), rest.Frames.begin(), rest.Frames.end());
  got.Errors = rest.Errors;
  ExpectLibpcapsReading(got, original);
}

TEST(ClassicPcapFile, LeavesOtherFilesToLibpcap) {
  test::TTempDir dir;
  const std::vector<TRecordSpec> frames = ManyFrames(9, 5);
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"nanosecond stamps", MakeFile(frames, false, 0xa1b23c4d)},
      {"Linux cooked capture", MakeFile(frames, false, 0xa1b2c3d4, 262144, 113)},
      {"not a capture", Bytes(100, 'x')},
      {"shorter than a file header", Bytes(10, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(TClassicPcapFile::Open(Write(dir, "other.pcap", c.File)));
  }
  EXPECT_FALSE(TClassicPcapFile::Open(dir.File("missing.pcap")));
  // A pipe cannot be read again from its start if libpcap has to take over; nor can a device.
  const std::string fifo = dir.File("fifo.pcap");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(TClassicPcapFile::Open(fifo));  // and does not wait for a writer
  EXPECT_FALSE(TClassicPcapFile::Open("/dev/zero"));
  EXPECT_FALSE(TClassicPcapFile::Open("-"));
}

TEST(ClassicPcapFile, RealCapturesGiveLibpcapsFrames) {
  const std::filesystem::path root = std::filesystem::path(TARN_SHARED_TESTDATA);
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no shared test captures at " << root;
  int direct = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".pcap") continue;
    auto source = TClassicPcapFile::Open(path);
    if (!source) continue;
    SCOPED_TRACE(path);
    ++direct;
    ExpectLibpcapsReading(ReadAll(*source), path);
  }
  EXPECT_GT(direct, 0) << "no real capture was a plain Ethernet pcap file";
}

}  // namespace
}  // namespace tarn
