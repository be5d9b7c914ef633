// Capture files read through the same source interface as a live adapter: frames in file order
// with their captured bytes, wire lengths and time stamps; unreadable files refused with a reason;
// and the real third-party captures read to the end without error.
#include "capture/PcapSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/CaptureHandle.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"

namespace tarn {
namespace {

using Bytes = std::vector<uint8_t>;

// An owned copy of one dispatched frame, with its wire length and time stamp.
struct TSeen {
  Bytes Data;
  uint32_t WireLength;
  int64_t Seconds;
  int32_t Microseconds;
};

// The receiver is the vector of TSeen; only CapturedLength bytes are copied.
void Collect(void* receiver, const TCapturedFrame& f) {
  static_cast<std::vector<TSeen>*>(receiver)->push_back(
      {Bytes(f.Data, f.Data + f.CapturedLength), f.WireLength, f.Seconds, f.Microseconds});
}

// Reads to the end; the number of failed reads goes to errors.
std::vector<TSeen> ReadFile(const std::string& path, int* errors = nullptr) {
  // When the file cannot be opened, the test is marked failed and an empty list is returned, so
  // callers see zero frames.
  std::string reason;
  auto source = TFilePcapSource::Open(path, reason);
  if (!source) {
    ADD_FAILURE() << path << ": " << reason;
    return {};
  }
  std::vector<TSeen> seen;
  int failed = 0;
  // Reading goes on after a failed read until the source reports its end.
  while (!source->AtEnd()) {
    if (source->Read(&Collect, &seen) < 0) {
      ++failed;
      ADD_FAILURE() << path << ": " << source->LastError();
    }
  }
  if (errors) *errors = failed;
  return seen;
}

TEST(FilePcapSource, HandsOverFramesInFileOrder) {
  test::TTempDir dir;
  const std::string path = dir.File("three.pcap");
  const Bytes a = test::TFrameBuilder::Udp().From("10.0.0.1", 53).To("10.0.0.2", 999).Build();
  // Only 58 bytes are stored while 70000 are claimed on the wire, which does not fit in 16 bits.
  const Bytes b = test::TFrameBuilder::Tcp().Payload(std::string(40, 'x')).Truncated(58);
  const Bytes c = test::TFrameBuilder::Icmp().Build();
  // The arguments after the frame are the wire length (0 gives the stored size, as the check on
  // seen[0] shows), then seconds and microseconds.
  test::TPcapWriter(path)
      .Add(a, 0, 1700000001, 5)
      .Add(b, 70000, 1700000002, 6)  // caplen < len, wire length above 16 bits
      .Add(c, 0, 1700000003, 7);

  const auto seen = ReadFile(path);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Data, a);
  EXPECT_EQ(seen[1].Data, b);
  EXPECT_EQ(seen[2].Data, c);
  EXPECT_EQ(seen[0].WireLength, a.size());
  EXPECT_EQ(seen[1].WireLength, 70000u);
  EXPECT_EQ(seen[1].Seconds, 1700000002);
  EXPECT_EQ(seen[2].Microseconds, 7);
}

TEST(FilePcapSource, ManyFramesArriveOverSeveralReads) {
  test::TTempDir dir;
  const std::string path = dir.File("many.pcap");
  {
    test::TPcapWriter writer(path);
    for (int i = 0; i < 1000; ++i) {
      writer.Add(test::TFrameBuilder::Udp().To("10.0.0.2", static_cast<uint16_t>(i)).Build());
    }
  }
  const auto seen = ReadFile(path);
  ASSERT_EQ(seen.size(), 1000u);
  // Bytes 36-37 are the UDP destination port behind 14 Ethernet and 20 IPv4 bytes; it counts 0 to
  // 999 in file order.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i].Data[36] << 8 | seen[i].Data[37], i);
}

TEST(FilePcapSource, RefusesWhatIsNoCaptureFile) {
  test::TTempDir dir;
  // A missing file, a file of text and a directory; each must be refused with a non-empty reason.
  const std::string cases[] = {dir.File("missing.pcap"), dir.Write("text.pcap", "hello world\n"),
                               dir.Path().string()};
  for (const std::string& path : cases) {
    std::string reason;
    EXPECT_FALSE(TFilePcapSource::Open(path, reason)) << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
}

TEST(FilePcapSource, TruncatedRecordIsAReadErrorAfterTheWholeFrames) {
  test::TTempDir dir;
  const std::string path = dir.File("cut.pcap");
  test::TPcapWriter(path)
      .Add(test::TFrameBuilder::Udp().Build())
      .Add(test::TFrameBuilder::Tcp().Build());
  // Cuts into the last record, so only the UDP frame remains whole.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);

  std::string reason;
  auto source = TFilePcapSource::Open(path, reason);
  ASSERT_TRUE(source) << reason;
  std::vector<TSeen> seen;
  // Either of the first two reads may report the cut record, depending on whether the first read
  // already reaches it; once the source is at its end, a further read returns 0.
  int results[3] = {source->Read(&Collect, &seen), source->Read(&Collect, &seen),
                    source->Read(&Collect, &seen)};
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(results[0] == -1 || results[1] == -1) << results[0] << " " << results[1];
  EXPECT_TRUE(source->AtEnd());
  EXPECT_FALSE(source->LastError().empty());
  EXPECT_EQ(results[2], 0);
}

TEST(FilePcapSource, RealCapturesReadToTheEnd) {
  const std::filesystem::path root = std::filesystem::path(TARN_SHARED_TESTDATA) / "pcap";
  // Skipped when the shared capture directory is absent.
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no shared test captures at " << root;
  // Frame counts as the captures' descriptions give them.
  const std::pair<const char*, size_t> captures[] = {
      {"arp_icmp.pcap", 6},
      {"decode_too_small.pcap", 8},
      {"fuzz_l2tp_snaplen58.pcap", 20},
      {"http_dns_ethereal.pcap", 43},
      {"http_testmyids.pcap", 10},
      {"lan_mix_windows.pcap", 1350},
      {"malware_http_caplen_lt_len.pcap", 75},
      {"nmap_80_all.pcap", 431},
      {"sameip_mysql.pcap", 57},
      {"smb_spoolss_aaaa.pcap", 37},
  };
  for (const auto& [name, count] : captures) {
    SCOPED_TRACE(name);
    int errors = 0;
    const auto seen = ReadFile((root / name).string(), &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(seen.size(), count);
    // No frame may have more captured bytes than its wire length.
    for (const TSeen& s : seen) ASSERT_LE(s.Data.size(), s.WireLength);
  }
  // The snaplen-58 capture claims 262144 bytes on the wire for every frame.
  const auto fuzz = ReadFile((root / "fuzz_l2tp_snaplen58.pcap").string());
  ASSERT_FALSE(fuzz.empty());
  // 262144 on the wire, while every frame holds at most 58 captured bytes.
  EXPECT_EQ(fuzz[0].WireLength, 262144u);
}

TEST(CaptureHandle, UnknownAdapterNamesTheDeviceAndKeepsTheReason) {
  std::string message, reason;
  EXPECT_FALSE(CaptureOpen("tarn-no-such0", true, message, &reason));
  // The message names the device; the underlying cause goes to reason.
  EXPECT_EQ(message, "Cannot Open Adapter \"tarn-no-such0\"");
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tarn
