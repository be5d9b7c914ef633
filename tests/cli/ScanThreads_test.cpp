// `tarn scan --threads N`: every output the same, byte for byte, on 1, 2 and 7 threads: IDS log
// rows, monitor rows, the summary and the frames of --write-alerts, over the real captures with
// the real rule files, in both detection modes, and over all of them at once with 20,000 random
// rules; --count stops at the same frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rules/RulesetFile.h"
#include "support/PcapFrames.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::RunTool;

const std::filesystem::path kShared = TARN_SHARED_TESTDATA;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Random rules over what the shared captures hold, so that many of them fire.
TIdsRuleset RandomRules(std::mt19937& rng, int count) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const char* const contents[] = {
      "GET",  "HTTP/1.",      "Host|3A|", "|00 00|", "USER",    "aaaa",  "|FF|", "SMB",
      ".com", "Content-Type", "|0D 0A|",  "a",       "|90 90|", "mysql", "root"};
  TIdsRuleset set;
  for (int i = 0; i < count; ++i) {
    TIdsRule& r = set.Rules.Add();
    r.Msg = "random " + std::to_string(i);
    r.Source = static_cast<uint8_t>(pick(3));
    r.Dest = static_cast<uint8_t>(pick(3));
    r.Protocol = static_cast<uint8_t>(std::vector<int>{6, 6, 17, 1, 4, 0}[pick(6)]);
    if (pick(3) == 0) {
      r.DestPortmode = 1;
      r.DestPortFrom = std::vector<int>{80, 53, 445, 3306, 139}[pick(5)];
    }
    if (pick(5) != 0) {
      r.Content = contents[pick(static_cast<int>(std::size(contents)))];
      r.Nocase = static_cast<uint8_t>(pick(2));
      if (pick(4) == 0) r.Offset = pick(40);
      if (pick(4) == 0) r.Depth = 4 + pick(300);
    } else if (pick(2) == 0) {
      r.TTL = std::vector<int>{64, 128, 255, 1}[pick(4)];
    }
    r.Sameip = pick(30) == 0 ? 1 : 0;
  }
  return set;
}

class ScanThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kShared / "pcap") ||
        !std::filesystem::is_directory(kShared / "rules"))
      GTEST_SKIP() << "no shared test captures and rules at " << kShared;
    std::filesystem::create_directory(home_.Path() / "rules");
    std::string list;
    for (const char* name : {"shellcode", "scan", "bad-traffic", "attack-responses"}) {
      const std::string file = home_.File(std::string("rules/") + name + ".rules");
      std::filesystem::copy_file(kShared / "rules" / (std::string(name) + ".rules"), file);
      const auto imported = RunTool({"import", file});
      ASSERT_EQ(imported.Status, 0) << imported.Err;
      list += std::string(name) + ".isf\n";
    }
    home_.Write("ruleset.rlf", list);
    home_.Write("tarn.ini", "[network]\nINTERNAL=192.168.0\n");
    for (const auto& entry : std::filesystem::directory_iterator(kShared / "pcap"))
      if (entry.path().extension() == ".pcap") captures_.push_back(entry.path().string());
    ASSERT_FALSE(captures_.empty());
  }

  // Runs the scan at 1, 2 and 7 threads and expects the same output, summary and alert frames.
  // Returns the output of one thread.
  std::string ExpectSameOnEveryThreadCount(const std::string& capture,
                                           std::vector<std::string> extra) {
    std::string first, firstErr, firstAlerts;
    for (const char* threads : {"1", "2", "7"}) {
      SCOPED_TRACE(std::string("--threads ") + threads);
      const std::string alerts = home_.File(std::string("alerts-") + threads + ".pcap");
      std::vector<std::string> args = {"scan",   "--home",         home_.Path().string(),
                                       "--read", capture,          "--threads",
                                       threads,  "--write-alerts", alerts};
      args.insert(args.end(), extra.begin(), extra.end());
      const auto r = RunTool(args);
      EXPECT_EQ(r.Status, 0) << r.Err;
      if (first.empty() && firstErr.empty()) {
        first = r.Out;
        firstErr = r.Err;
        firstAlerts = ReadAll(alerts);
        continue;
      }
      // Whole runs compared: their difference would be too long to print.
      EXPECT_TRUE(r.Out == first) << r.Out.size() << " bytes against " << first.size();
      EXPECT_EQ(r.Err, firstErr);
      EXPECT_TRUE(ReadAll(alerts) == firstAlerts);
    }
    return first;
  }

  test::TTempDir home_;
  std::vector<std::string> captures_;
};

TEST_F(ScanThreads, RealCapturesGiveTheSameRowsOnEveryThreadCount) {
  size_t rows = 0;
  for (const std::string& capture : captures_) {
    SCOPED_TRACE(capture);
    for (const char* mode : {"classic", "snort"}) {
      SCOPED_TRACE(mode);
      rows +=
          test::Lines(ExpectSameOnEveryThreadCount(capture, {"--format", "tsv", "--mode", mode}))
              .size();
      ExpectSameOnEveryThreadCount(capture, {"--monitor", "--mode", mode});
    }
  }
  // The comparison means little unless the rules fire.
  EXPECT_GT(rows, 1000u);
}

TEST_F(ScanThreads, TwentyThousandRandomRulesOverEveryCaptureAtOnce) {
  // Every shared frame, three times over, in one file: many batches, and frames of every kind
  // side by side.
  test::TPcapWriter writer(home_.File("all.pcap"));
  size_t frames = 0;
  for (int round = 0; round < 3; ++round)
    for (const std::string& capture : captures_) {
      std::vector<test::TPcapFrame> read;
      try {
        read = test::ReadPcapFrames(capture);
      } catch (const std::exception&) {
        continue;  // not for libpcap to read as a whole (a damaged capture)
      }
      for (const test::TPcapFrame& f : read) {
        writer.Add(f.Bytes, f.WireLength, f.Seconds, static_cast<uint32_t>(f.Microseconds));
        ++frames;
      }
    }
  ASSERT_GT(frames, 3000u);
  std::mt19937 rng(20000);
  std::string list;
  for (int s = 0; s < 4; ++s) {
    const std::string name = "random" + std::to_string(s) + ".isf";
    ASSERT_EQ(SaveRuleset(RandomRules(rng, 5000), home_.File("rules/" + name)), rfOk);
    list += name + "\n";
  }
  home_.Write("ruleset.rlf", list);
  for (const char* mode : {"classic", "snort"}) {
    SCOPED_TRACE(mode);
    const std::string rows =
        ExpectSameOnEveryThreadCount(home_.File("all.pcap"), {"--format", "tsv", "--mode", mode});
    EXPECT_GT(test::Lines(rows).size(), 100000u);
  }
  // --count ends at the same frame, whatever runs ahead on other threads.
  ExpectSameOnEveryThreadCount(home_.File("all.pcap"), {"--format", "tsv", "--count", "1234"});
}

}  // namespace
}  // namespace tarn
