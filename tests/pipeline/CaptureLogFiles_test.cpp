// The log files of a capture, end to end through the capture object, capture control and the
// pipeline: a replay (from a capture file, and over loopback) writes exactly the IDS log rows
// and traffic rows that `tarn scan` prints for the same frames, with capture control's rows
// around them; files that cannot be opened or written give an error row while capture goes on.
#include "pipeline/CaptureLogFiles.h"

#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "base/LogSettings.h"
#include "capture/PcapSource.h"
#include "pipeline/CaptureControl.h"
#include "pipeline/PacketPipeline.h"
#include "pipeline/ZnifferEngine.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "support/CaptureEnd.h"
#include "support/FaultEnv.h"
#include "support/FrameBuilder.h"
#include "support/JsonObject.h"
#include "support/NetNamespace.h"
#include "support/PcapWriter.h"
#include "support/Rsyslog.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn {
namespace {

using test::Lines;
using test::TFrameBuilder;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The lines without their first `skip` fields (the stamps, which tell capture time from the
// time of the frames' arrival).
std::vector<std::string> WithoutStamps(const std::vector<std::string>& lines, size_t skip) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    size_t at = 0;
    for (size_t i = 0; i < skip; ++i) at = line.find('\t', at) + 1;
    out.push_back(line.substr(at));
  }
  return out;
}

// A program directory with one rule set and tarn.ini, the frames in a capture file, and the
// workstation's capture composition over a capture object of the test's choice.
class CaptureLogFilesConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home_.Path() / "rules");
    std::filesystem::copy_file(std::string(TARN_DATA_DIR) + "/prtdef32.dll",
                               home_.File("prtdef32.dll"));
    home_.Write("tarn.ini", "[network]\nINTERNAL=10.0.0\n");
    home_.Write("ruleset.rlf", "test.isf\n");
    TIdsRuleset set;
    TIdsRule& web = set.Rules.Add();
    web.Protocol = 6;
    web.Content = "attack";
    web.Msg = "web\tattack";
    web.AlertMode = 3;
    TIdsRule& inbound = set.Rules.Add();
    inbound.Dest = 2;  // internal
    inbound.Msg = "to internal";
    ASSERT_EQ(SaveRuleset(set, home_.File("rules/test.isf")), rfOk);
    frames_ = {
        TFrameBuilder::Tcp()
            .From("192.168.1.5", 1025)
            .To("10.0.0.1", 80)
            .Payload("GET attack")
            .Build(),
        TFrameBuilder::Udp().From("10.9.9.9", 53).To("10.0.0.7", 53).Payload("a\tb\\c\x7f").Build(),
        TFrameBuilder::Tcp().From("10.0.0.2", 4000).To("172.16.0.1", 22).Payload("attack").Build(),
        TFrameBuilder::Icmp().From("172.16.0.9").To("172.16.0.1").Build(),
    };
    test::TPcapWriter writer(home_.File("in.pcap"));
    for (const auto& f : frames_) writer.Add(f);
    names_ = std::make_unique<TProtocolNames>(home_.File("prtdef32.dll"));
  }

  void UseLogs(const std::string& standard, const std::string& ids) {
    settings_.Standard = {!standard.empty(), standard, "", true};
    settings_.Ids = {!ids.empty(), ids, "", true};
  }

  // Starts capture with the composition of the workstation; frames arrive through `capture`.
  void Start(std::unique_ptr<Tzniffer> capture, int adapter = 0) {
    capture_ = std::move(capture);
    engine_ = std::make_unique<TZnifferEngine>(*capture_);
    control_ = std::make_unique<TCaptureControl>(
        *engine_, [this](int kind, const std::string& m) { rows_.emplace_back(kind, m); });
    logs_ = std::make_unique<TCaptureLogFiles>(*names_, [this] { return settings_; });
    pipeline_ =
        std::make_unique<TPacketPipeline>(control_->Counters(), *names_, &control_->StateFlag());
    control_->SetLogFiles(logs_.get());
    pipeline_->SetLogFiles(logs_.get());
    TLoadedRulesets loaded = LoadRulesets(home_.Path().string());
    pipeline_->SetRulesets(MakeSnapshot(std::move(loaded.Rulesets)));
    pipeline_->SetInternalNetwork("10.0.0");
    capture_->OnPacket = [p = pipeline_.get()](const uint8_t* f, uint32_t c, uint32_t w) {
      p->HandlePacket(f, c, w);
    };
    ASSERT_EQ(control_->SetCaptureState(TCaptureCommand::Start, adapter), TCommandResult::Done);
  }

  // Waits (bounded) until the pipeline handled `frames` frames, then stops.
  void StopAfter(uint64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (control_->Counters().PacketCount.load() < frames &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(control_->Counters().PacketCount.load(), frames);
    control_->SetCaptureState(TCaptureCommand::Stop, 0);
  }

  std::vector<std::string> Scan(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"scan", "--home", home_.Path().string(), "--read",
                                     home_.File("in.pcap")};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::TToolResult r = test::RunTool(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Lines(r.Out);
  }

  // The files hold what `tarn scan` prints for the frames, and capture control's rows.
  void ExpectFilesAsScan(const std::string& standard, const std::string& ids) {
    std::vector<std::string> events, traffic;
    for (const std::string& line : Lines(test::TTempDir::ReadAll(standard))) {
      const size_t fields = Fields(line).size();
      (fields == 2 ? events : traffic).push_back(line);
      EXPECT_TRUE(fields == 2 || fields == 10) << line;
    }
    EXPECT_EQ(WithoutStamps(events, 1),
              (std::vector<std::string>{"Starting Snooping...", "Stopped Snooping."}));
    EXPECT_EQ(WithoutStamps(traffic, 1), WithoutStamps(Scan({"--monitor", "--format", "tsv"}), 1));
    const auto alerts = Lines(test::TTempDir::ReadAll(ids));
    EXPECT_EQ(alerts.size(), 2u);  // the web rule on frame 1, the internal rule on frame 2
    EXPECT_EQ(WithoutStamps(alerts, 2), WithoutStamps(Scan({"--format", "tsv"}), 2));
  }

  test::TTempDir home_;
  std::vector<std::vector<uint8_t>> frames_;
  std::unique_ptr<TProtocolNames> names_;
  TLogSettings settings_;
  std::vector<std::pair<int, std::string>> rows_;
  std::unique_ptr<Tzniffer> capture_;
  std::unique_ptr<TZnifferEngine> engine_;
  std::unique_ptr<TCaptureControl> control_;
  std::unique_ptr<TCaptureLogFiles> logs_;
  std::unique_ptr<TPacketPipeline> pipeline_;
};

TEST_F(CaptureLogFilesConcurrency, CaptureFileReplayWritesWhatTarnScanPrints) {
  UseLogs(home_.File("traffic.log"), home_.File("ids.log"));
  auto capture = std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("in.pcap")));
  Start(std::move(capture));
  StopAfter(frames_.size());
  ExpectFilesAsScan(home_.File("traffic.log"), home_.File("ids.log"));
  EXPECT_EQ(rows_.size(), 2u);  // Starting, Stopped: no error row
}

// With forwarding on, a run sends the IDS log rows of the file's lines and capture control's rows
// to a real rsyslogd; a target that is none and one that refuses give one error row each, and the
// refused one's messages are reported dropped at Stop, while capture and the other target go on.
TEST_F(CaptureLogFilesConcurrency, SyslogTargetsGetTheIdsLogRowsAndTheCaptureEvents) {
  if (test::TRsyslog::Binary().empty())
    GTEST_SKIP() << "rsyslogd is not installed (package rsyslog)";
  test::TRsyslog collector, nobody;
  ASSERT_EQ(collector.Start(), "");
  UseLogs("", home_.File("ids.jsonl"));
  settings_.Syslog.Use = true;
  settings_.Syslog.Targets = {collector.Tcp(), "tcp:nowhere", nobody.Tcp()};
  settings_.Syslog.HostName = "sensor-a";
  Start(std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("in.pcap"))));
  StopAfter(frames_.size());

  const auto lines = collector.WaitForLines(4);
  std::vector<std::string> alerts, events;
  for (const test::TSyslogLine& l : lines) {
    EXPECT_EQ(l.Host, "sensor-a");
    const auto body = test::TJsonObject::Parse(l.Body);
    ASSERT_TRUE(body) << l.Body;
    if (l.MsgId == "alert") alerts.push_back(l.Body);
    if (l.MsgId == "event") events.push_back(body->at("event"));
  }
  // The rows as the IDS log file has them, in the same order.
  EXPECT_EQ(alerts, Lines(test::TTempDir::ReadAll(home_.File("ids.jsonl"))));
  EXPECT_EQ(alerts.size(), 2u);
  EXPECT_EQ(events, (std::vector<std::string>{"Starting Snooping...", "Stopped Snooping."}));

  std::vector<std::string> errors;
  for (const auto& [kind, text] : rows_)
    if (kind == kLogError) errors.push_back(text);
  ASSERT_EQ(errors.size(), 3u) << testing::PrintToString(rows_);
  EXPECT_NE(errors[0].find("Syslog target 'tcp:nowhere' not used: "), std::string::npos);
  EXPECT_NE(errors[1].find("Syslog target " + nobody.Tcp() + ": cannot connect"),
            std::string::npos);
  EXPECT_NE(errors[2].find("Syslog target '" + nobody.Tcp() + "': 4 of 4 messages were dropped"),
            std::string::npos)
      << errors[2];
}

// The frames sent over the loopback interface of a network namespace of the test's own, where
// nothing else is sent.
TEST_F(CaptureLogFilesConcurrency, LoopbackReplayWritesWhatTarnScanPrints) {
  test::TNetNamespace ns;
  if (!ns.Error().empty()) GTEST_SKIP() << ns.Error();
  ASSERT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
  test::TNetNamespace::TEnter inside(ns);
  ASSERT_TRUE(inside.Entered());
  UseLogs(home_.File("traffic.log"), home_.File("ids.log"));
  auto capture = std::make_unique<Tzniffer>(LiveCaptureBackend());
  const auto& adapters = capture->AdapterNames();
  const auto lo = std::find(adapters.begin(), adapters.end(), "lo");
  ASSERT_NE(lo, adapters.end());
  Start(std::move(capture), static_cast<int>(lo - adapters.begin()));

  const int sender = ::socket(AF_PACKET, SOCK_RAW, 0);
  ASSERT_GE(sender, 0);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
  to.sll_halen = ETH_ALEN;
  for (const auto& f : frames_)
    ASSERT_EQ(::sendto(sender, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(f.size()));
  ::close(sender);
  StopAfter(frames_.size());
  ExpectFilesAsScan(home_.File("traffic.log"), home_.File("ids.log"));
}

// A read-only folder and a missing one at the start, a disk that runs full during capture:
// an error row each, naming the file and the reason, and capture goes on.
TEST_F(CaptureLogFilesConcurrency, FilesThatFailGiveAnErrorRowAndCaptureGoesOn) {
  test::TScratchMount mount(home_.File("mnt"), 64 * 1024);
  const std::string readOnly = home_.File("mnt/ro");
  std::filesystem::create_directories(readOnly);
  if (mount.Mounted()) {
    // Root writes through folder modes: a read-only mount binds it.
    test::TScratchMount inner(readOnly, 4096);
    ASSERT_TRUE(inner.Mounted() && inner.MakeReadOnly());
    UseLogs(readOnly + "/traffic.log", home_.File("missing/ids.log"));
    Start(std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("in.pcap"))));
    StopAfter(frames_.size());
  } else {
    ::chmod(readOnly.c_str(), 0555);
    UseLogs(readOnly + "/traffic.log", home_.File("missing/ids.log"));
    Start(std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("in.pcap"))));
    StopAfter(frames_.size());
  }
  const std::string reason = mount.Mounted() ? "Read-only file system" : "Permission denied";
  EXPECT_EQ(rows_,
            (std::vector<std::pair<int, std::string>>{
                {kLogError, "Standard Logfile not written: Cannot open '" + readOnly +
                                "/traffic.log': " + reason},
                {kLogError, "IDS Logfile not written: Cannot open '" +
                                home_.File("missing/ids.log") + "': No such file or directory"},
                {kLogCapture, kStartingText},
                {kLogCapture, kStoppedText}}));
  EXPECT_EQ(control_->Counters().AlertCount.load(), 2u);

  if (!mount.Mounted()) GTEST_SKIP() << "a full disk needs a tmpfs of the test's own (root)";
  // One free block at the start, and more lines than it holds.
  rows_.clear();
  test::TPcapWriter many(home_.File("many.pcap"));
  for (int i = 0; i < 200; ++i) many.Add(frames_[0]);
  std::filesystem::remove(mount.Dir() + "/filler");
  mount.Fill(4096);
  UseLogs(mount.Dir() + "/traffic.log", "");
  Start(std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("many.pcap"))));
  StopAfter(200);
  ASSERT_EQ(rows_.size(), 3u);
  EXPECT_EQ(rows_[2],
            std::make_pair(kLogError, "Standard Logfile stopped: Cannot write '" + mount.Dir() +
                                          "/traffic.log': No space left on device"));
  const std::string left = test::TTempDir::ReadAll(mount.Dir() + "/traffic.log");
  EXPECT_TRUE(left.empty() || left.back() == '\n');
}

}  // namespace
}  // namespace tarn
