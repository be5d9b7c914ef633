// `tarn scan --write-alerts`: every frame that raised at least one alert, once, in arrival order,
// with its capture time and original length, in a file that capture readers open; and a file that
// cannot be written is an error that names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/Matcher.h"
#include "base/Settings.h"
#include "rules/LoadRulesets.h"
#include "support/PcapFrames.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::RunTool;

// Frames in the file as tcpdump counts them, or -1 when tcpdump is not installed.
int TcpdumpFrameCount(const std::string& path) {
  if (std::system("command -v tcpdump >/dev/null 2>&1") != 0) return -1;
  FILE* p = ::popen(("tcpdump -nn -q -r '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(p)) != EOF;)
    if (c == '\n') ++lines;
  return ::pclose(p) == 0 ? lines : -2;
}

TEST(ScanWriteAlerts, RealCapturesGiveTheirDistinctAlertedFrames) {
  const std::filesystem::path root = std::filesystem::path(TARN_SHARED_TESTDATA);
  if (!std::filesystem::is_directory(root / "pcap"))
    GTEST_SKIP() << "no shared test captures at " << root;
  // shellcode.rules fires on the print spooler session; bad-traffic.rules fires on every TCP
  // frame and, through its empty rules, on frames whose protocol byte is 0: frames with
  // several hits, and frames of one hit.
  test::TTempDir home;
  std::filesystem::create_directory(home.Path() / "rules");
  for (const char* name : {"shellcode.rules", "bad-traffic.rules"}) {
    std::filesystem::copy_file(root / "rules" / name, home.Path() / "rules" / name);
    const auto imported = RunTool({"import", home.File(std::string("rules/") + name)});
    ASSERT_EQ(imported.Status, 0) << imported.Err;
  }
  home.Write("ruleset.rlf", "shellcode.isf\nbad-traffic.isf\n");
  home.Write("tarn.ini", "[network]\nINTERNAL=172.31.222.1\n");
  const TIdsRulesets sets = LoadRulesets(home.Path().string()).Rulesets;
  const bool haveTcpdump = TcpdumpFrameCount("/dev/null") != -1;
  if (!haveTcpdump) std::puts("tcpdump is not installed: the files are read back with libpcap");

  int withSeveralHits = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "pcap")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::vector<test::TPcapFrame> expected;
    for (test::TPcapFrame& f : test::ReadPcapFrames(entry.path().string())) {
      std::vector<TRuleHit> hits;
      MatchRules(sets, DecodeFrame(f.Bytes.data(), f.Bytes.size(), f.WireLength), "172.31.222.1",
                 hits);
      if (hits.size() > 1) ++withSeveralHits;
      if (!hits.empty()) expected.push_back(std::move(f));
    }
    const std::string out = home.File(name + ".alerts.pcap");
    const auto r = RunTool({"scan", "--home", home.Path().string(), "--read", entry.path().string(),
                            "--format", "tsv", "--write-alerts", out});
    ASSERT_EQ(r.Status, 0) << r.Err;

    const std::vector<test::TPcapFrame> saved = test::ReadPcapFrames(out);
    ASSERT_EQ(saved.size(), expected.size());
    for (size_t i = 0; i < saved.size(); ++i) {
      EXPECT_EQ(saved[i].Bytes, expected[i].Bytes) << i;
      EXPECT_EQ(saved[i].WireLength, expected[i].WireLength) << i;
      EXPECT_EQ(saved[i].Seconds, expected[i].Seconds) << i;
      EXPECT_EQ(saved[i].Microseconds, expected[i].Microseconds) << i;
    }
    if (haveTcpdump) {
      EXPECT_EQ(TcpdumpFrameCount(out), static_cast<int>(expected.size()));
    }
  }
  EXPECT_GT(withSeveralHits, 0) << "no frame raised more than one row";
}

TEST(ScanWriteAlerts, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
  test::TTempDir home;
  home.Write("tarn.ini", "[network]\nINTERNAL=10.0.0\n");
  home.Write("in.pcap", std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8) + std::string(8, '\0') +
                            std::string("\xff\xff\x00\x00\x01\x00\x00\x00", 8));
  const std::string out = home.File("no such folder/alerts.pcap");
  const auto r = RunTool({"scan", "--home", home.Path().string(), "--read", home.File("in.pcap"),
                          "--write-alerts", out});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find(out), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("No such file or directory"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tarn
