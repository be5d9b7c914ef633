// `tarn scan --interface` started with file capabilities by user nobody, as README's setcap
// gives them: it opens the adapter, then holds no capability while it reads its files and
// scans, takes no pattern cache folder from the environment, and still raises alerts and ends
// with its summary.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "rules/RulesetFile.h"
#include "support/PcapWriter.h"
#include "support/ProgramRights.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

void SendToLoopback(const std::string& payload) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

TEST(ScanRights, LiveScanHoldsNoCapabilityAfterTheOpen) {
  test::TProgramCopies copies;
  std::string why;
  const std::string tarn = copies.Copy(TARN_TOOL, true, why);
  if (tarn.empty()) GTEST_SKIP() << why;

  test::TTempDir home;
  std::filesystem::create_directory(home.Path() / "rules");
  home.Write("ruleset.rlf", "probe.isf\n");
  const std::string marker = "tarn-scan-probe-" + std::to_string(::getpid());
  TIdsRuleset set;
  TIdsRule& probe = set.Rules.Add();
  probe.Protocol = 17;
  probe.Content = marker;
  probe.Msg = "probe";
  // Enough content patterns for the compiled database to be worth a cache entry.
  for (int i = 0; i < 40; ++i) {
    TIdsRule& filler = set.Rules.Add();
    filler.Protocol = 6;
    filler.Content = "filler pattern " + std::to_string(i);
    filler.Msg = "filler";
  }
  ASSERT_EQ(SaveRuleset(set, home.File("rules/probe.isf")), rfOk);
  test::TPcapWriter(home.File("empty.pcap"));  // for a run that only has to compile the rules
  test::GiveToOrdinaryUser(home.Path());
  const std::string cache = home.File("cache");

  test::TChildProcess scan(
      {tarn, "scan", "--home", home.Path().string(), "--interface", "lo", "--format", "tsv"},
      {"TARN_CACHE_DIR=" + cache, "TZ=UTC"}, true);
  // The rule sets are read after the open, so their summary comes once the rights are gone.
  ASSERT_TRUE(scan.WaitForErr(" loaded")) << scan.Err();
  const test::TProcessRights rights = test::ReadProcessRights(scan.Pid());
  EXPECT_TRUE(rights.None()) << rights.Text();
  EXPECT_EQ(rights.NoNewPrivs, 1);
  // The adapter was open before the rules were read: what is sent now is captured.
  for (int i = 0; i < 5; ++i) {
    SendToLoopback(marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  scan.Signal(SIGINT);
  const auto r = scan.Finish();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("127.0.0.1\t127.0.0.1\tprobe\t"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("tarn: no pattern cache: started with capabilities"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("(kernel: "), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(cache));

#ifdef TARN_HAVE_HYPERSCAN
  // Started without raised rights, the same folder is taken: the check above can see a use.
  test::TProgramCopies plainCopies;
  const std::string plainTarn = plainCopies.Copy(TARN_TOOL, false, why);
  ASSERT_FALSE(plainTarn.empty()) << why;
  test::TChildProcess plain(
      {plainTarn, "scan", "--home", home.Path().string(), "--read", home.File("empty.pcap")},
      {"TARN_CACHE_DIR=" + cache}, true);
  const auto plainRun = plain.Finish();
  EXPECT_EQ(plainRun.Status, 0) << plainRun.Err;
  EXPECT_TRUE(std::filesystem::exists(cache));
#endif
}

}  // namespace
}  // namespace tarn
