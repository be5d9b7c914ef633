// The workstation under an endless flood of alerts, for the soak benchmark (bench/run-soak): the
// capture controller with its IDS log and traffic monitor windows shown (run with
// QT_QPA_PLATFORM=offscreen), capturing through the capture helper of --helper-dir on
// --interface with the rule sets, tarn.ini and log files of --program-dir, its batches drained on
// its own timer in a real event loop. After --seconds it stops as the operator would and prints
// "key value" lines. Every second it samples its resident memory into --csv, so that a curve
// shows whether memory stays bounded once the IDS log is full.
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogLineCounter.h"
#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "base/LogSettings.h"
#include "base/LongRunHeap.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "capture/CaptureBackend.h"
#include "logs/ui/LogForm.h"
#include "pipeline/CaptureLogFiles.h"
#include "pipeline/CaptureSettings.h"
#include "rules/LoadRulesets.h"

namespace tarn {
namespace {

struct TArgs {
  std::string ProgramDir, HelperDir, Interface, Csv = "soak.csv";
  int Seconds = 60;
};

struct TSample {
  int Second = 0;
  uint64_t RssKib = 0, Frames = 0, RowsInList = 0, RowsDropped = 0, RowsNotShown = 0;
};

bool ParseArgs(int argc, char** argv, TArgs& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--program-dir")
      a.ProgramDir = value;
    else if (key == "--helper-dir")
      a.HelperDir = value;
    else if (key == "--interface")
      a.Interface = value;
    else if (key == "--seconds")
      a.Seconds = std::max(1, std::atoi(value.c_str()));
    else if (key == "--csv")
      a.Csv = value;
    else
      return false;
  }
  return !a.ProgramDir.empty() && !a.HelperDir.empty() && !a.Interface.empty();
}

uint64_t ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

uint64_t Median(std::vector<uint64_t> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The curve's figures: after start-up, when the row limit was first reached, the median of the
// last half, the end; the plateau holds when it stays within 10 % of the first fill.
void PrintCurve(const std::vector<TSample>& samples) {
  if (samples.empty()) return;
  const auto start =
      std::find_if(samples.begin(), samples.end(), [](const TSample& s) { return s.Second >= 5; });
  const auto fill = std::find_if(samples.begin(), samples.end(),
                                 [](const TSample& s) { return s.RowsDropped > 0; });
  std::vector<uint64_t> lastHalf;
  for (size_t i = samples.size() / 2; i < samples.size(); ++i)
    lastHalf.push_back(samples[i].RssKib);
  const uint64_t plateau = Median(lastHalf);
  std::printf(
      "rss_start_kib %llu\n",
      static_cast<unsigned long long>((start != samples.end() ? *start : samples.front()).RssKib));
  if (fill != samples.end()) {
    std::printf("first_fill_s %d\nrss_first_fill_kib %llu\n", fill->Second,
                static_cast<unsigned long long>(fill->RssKib));
  } else {
    std::puts("first_fill_s none");
  }
  std::printf("rss_plateau_kib %llu\nrss_end_kib %llu\n", static_cast<unsigned long long>(plateau),
              static_cast<unsigned long long>(samples.back().RssKib));
  if (fill == samples.end() || fill->Second > samples[samples.size() / 2].Second) {
    std::puts("plateau_within_10pct n/a");  // no plateau after a fill to judge
  } else {
    const double ratio = static_cast<double>(plateau) / static_cast<double>(fill->RssKib);
    std::printf("plateau_to_first_fill %.3f\nplateau_within_10pct %s\n", ratio,
                ratio >= 0.9 && ratio <= 1.1 ? "yes" : "no");
  }
}

// The counts of the system log rows of Stop: frames the kernel dropped, rows the worker could
// not hand to the window (the report takes that counter), IDS log file lines the disk did not
// take.
struct TStopReport {
  uint64_t KernelDropped = 0, RowsNotShown = 0, IdsLinesDropped = 0;

  void Read(const QString& message) {
    static const QRegularExpression kernel("^(\\d+) frames were dropped before analysis");
    static const QRegularExpression notShown("^(\\d+) alert rows not shown");
    static const QRegularExpression lines("^" + QRegularExpression::escape(kIdsLogLabel) +
                                          " .*: (\\d+) lines were dropped");
    for (auto [re, count] :
         {std::pair{&kernel, &KernelDropped}, std::pair{&notShown, &RowsNotShown},
          std::pair{&lines, &IdsLinesDropped}}) {
      const QRegularExpressionMatch m = re->match(message);
      if (m.hasMatch()) *count += m.captured(1).toULongLong();
    }
  }
};

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
  using namespace tarn;
  TArgs a;
  if (!ParseArgs(argc, argv, a)) {
    std::fputs(
        "usage: soak_workstation --program-dir DIR --helper-dir DIR --interface NAME "
        "[--seconds S] [--csv FILE]\n",
        stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // As the workstation does.
  PrepareLongRunHeap();
  QApplication app(argc, argv);
  const std::string ini = SettingsFilePath(a.ProgramDir);

  TLoadedRulesets loaded = LoadRulesets(a.ProgramDir);
  for (const TRulesetLoadWarning& w : loaded.Warnings) std::fprintf(stderr, "%s\n", w.Text.c_str());
  std::fprintf(stderr, "%s loaded\n", loaded.Summary.c_str());
  auto names = std::make_shared<const TProtocolNames>(JoinPath(a.ProgramDir, kProtocolNamesFile));
  TCaptureController c(std::make_unique<Tzniffer>(HelperCaptureBackend(
                           a.HelperDir, [ini] { return LoadCaptureOptions(ini); })),
                       names, nullptr);
  c.SetProgramDir(a.ProgramDir);
  c.SetRulesets(MakeSnapshot(std::move(loaded.Rulesets)));
  c.SetInternalNetwork(LoadInternalNetwork(ini));
  c.SetAlertFrameLimit(LoadAlertFrameBytes(ini));
  c.SetMaxLogRows(LoadMaxLogRows(ini));

  // The status counters are cleared by a frame that comes while stopping: frames are counted
  // here, on their way into the pipeline.
  std::atomic<uint64_t> frames{0};
  c.Capture().OnPacket = [inner = c.Capture().OnPacket, &frames](const uint8_t* f,
                                                                 uint32_t captured, uint32_t wire) {
    frames.fetch_add(1, std::memory_order_relaxed);
    inner(f, captured, wire);
  };
  TStopReport report;
  QObject::connect(&c, &TCaptureController::SysLog, [&](int kind, const QString& m) {
    std::fprintf(stderr, "system log %d: %s\n", kind, m.toUtf8().constData());
    report.Read(m);
  });

  TfrmLog* log = c.LogWindow();
  log->resize(1000, 500);
  log->show();
  c.SnifferWindow()->resize(1000, 400);
  c.SnifferWindow()->show();

  const auto& adapters = c.Capture().AdapterNames();
  const auto adapter = std::find(adapters.begin(), adapters.end(), a.Interface);
  if (adapter == adapters.end()) {
    std::fprintf(stderr, "no adapter %s\n", a.Interface.c_str());
    return 1;
  }
  c.AdapterBox()->setCurrentIndex(static_cast<int>(adapter - adapters.begin()));

  // The IDS log file of this run: lines counted as they are written, on a thread of its own.
  const TLogSettings logSettings = LoadLogSettings(ini);
  std::string idsPath = logSettings.Ids.FileName;
  if (!idsPath.empty() && idsPath.front() != '/') idsPath = JoinPath(a.ProgramDir, idsPath);
  std::unique_ptr<bench::TLogLineCounter> idsLines;
  if (logSettings.Ids.Use && !idsPath.empty())
    idsLines = std::make_unique<bench::TLogLineCounter>(idsPath);
  std::atomic<bool> counting{true};
  std::thread counter([&] {
    while (counting.load()) {
      if (idsLines) idsLines->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  std::vector<TSample> samples;
  std::FILE* csv = std::fopen(a.Csv.c_str(), "w");
  if (!csv) {
    std::fprintf(stderr, "cannot write %s\n", a.Csv.c_str());
    counting = false;
    counter.join();
    return 1;
  }
  std::fputs("seconds,rss_kib,frames,rows_in_list,rows_dropped,rows_not_shown\n", csv);
  auto sample = [&] {
    TSample s;
    s.Second = static_cast<int>(samples.size()) + 1;
    s.RssKib = ResidentKib();
    s.Frames = frames.load(std::memory_order_relaxed);
    s.RowsInList = static_cast<uint64_t>(log->Model().rowCount());
    s.RowsDropped = log->Model().DroppedRows();
    s.RowsNotShown = c.Counters().RowsNotShown.load(std::memory_order_relaxed);
    samples.push_back(s);
    std::fprintf(
        csv, "%d,%llu,%llu,%llu,%llu,%llu\n", s.Second, static_cast<unsigned long long>(s.RssKib),
        static_cast<unsigned long long>(s.Frames), static_cast<unsigned long long>(s.RowsInList),
        static_cast<unsigned long long>(s.RowsDropped),
        static_cast<unsigned long long>(s.RowsNotShown));
    std::fflush(csv);
  };

  c.SetCaptureState(TCaptureCommand::Start);
  if (c.State() != TCaptureState::Running) {
    counting = false;
    counter.join();
    return 1;
  }
  std::puts("ready 1");
  std::fflush(stdout);
  // The main window's clock, as in the workstation.
  QTimer clock, sampler;
  QObject::connect(&clock, &QTimer::timeout, &c, &TCaptureController::ElapsedTick);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    sample();
    if (static_cast<int>(samples.size()) < a.Seconds) return;
    sampler.stop();
    c.SetCaptureState(TCaptureCommand::Stop);
    app.quit();
  });
  clock.start(100);
  sampler.start(1000);
  app.exec();
  std::fclose(csv);
  counting = false;
  counter.join();
  if (idsLines) idsLines->Poll();  // the log files were closed by Stop

  // The Stop's drain moved every waiting row into the list.
  const uint64_t inList = static_cast<uint64_t>(log->Model().rowCount());
  const uint64_t dropped = log->Model().DroppedRows();
  std::printf(
      "seconds %d\nframes %llu\nkernel_dropped %llu\nrows_shown %llu\nrows_in_list %llu\n"
      "rows_dropped %llu\nrows_not_shown %llu\nids_log_lines %lld\nids_log_lines_dropped %llu\n",
      a.Seconds, static_cast<unsigned long long>(frames.load()),
      static_cast<unsigned long long>(report.KernelDropped),
      static_cast<unsigned long long>(inList + dropped), static_cast<unsigned long long>(inList),
      static_cast<unsigned long long>(dropped),
      static_cast<unsigned long long>(report.RowsNotShown),
      idsLines ? static_cast<long long>(idsLines->Lines()) : -1LL,
      static_cast<unsigned long long>(report.IdsLinesDropped));
  PrintCurve(samples);
  return 0;
}
