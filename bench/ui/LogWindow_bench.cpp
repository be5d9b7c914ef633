// The workstation's UI thread under a flood of alerts, with its windows: a worker runs a rule that
// hits every frame as fast as it can (range(0) frames); the UI thread takes a batch into the IDS
// log and the traffic monitor on the capture controller's timer, at most range(1) rows a batch
// (0: all), while a second timer scrolls the IDS log as a user would. Reports the longest drain
// (wall and the thread's CPU time: wall includes waiting for a core on a busy machine) and the
// longest gap between two timer ticks of either timer (the longest the window did not answer).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "../BenchPipeline.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "logs/ui/LogForm.h"
#include "pipeline/PacketPipeline.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "LogWindow_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

void BM_FloodIntoWindows(benchmark::State& state) {
  const uint64_t kFrames = static_cast<uint64_t>(state.range(0));
  const size_t maxRows = state.range(1) > 0 ? static_cast<size_t>(state.range(1)) : SIZE_MAX;
  QApplication& app = App();
  const auto frame = bench::TcpFrame(512, 5);
  double maxDrainMs = 0, maxDrainCpuMs = 0, maxGapMs = 0, rows = 0;
  bool lost = false;
  for (auto _ : state) {
    TCaptureCounters counters;
    TPacketPipeline pipeline(counters, bench::NoNames());
    pipeline.SetRulesets(bench::EveryTcpFrame());
    TfrmLog log;
    TfrmSniffer sniffer;
    log.resize(1000, 500);
    log.show();
    sniffer.show();
    TPipelineBatch batch;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (uint64_t i = 0; i < kFrames; ++i)
        pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                              static_cast<uint32_t>(frame.size()));
      done = true;
    });
    auto lastTick = Clock::now();
    auto tick = [&] {
      const auto now = Clock::now();
      maxGapMs = std::max(maxGapMs, Ms(now - lastTick));
      lastTick = now;
    };
    QTimer drainTimer, scrollTimer;
    QObject::connect(&drainTimer, &QTimer::timeout, [&] {
      tick();
      // Read before the batch is taken: frames handled after it would be left behind.
      const bool finished = done;
      const auto t0 = Clock::now();
      const double c0 = ThreadCpuMs();
      pipeline.TakeBatch(batch, maxRows);
      log.AddIdsLog(batch.LogRows, batch.AlertFrames, batch.Stamps);
      sniffer.AddRows(batch.MonitorRows);
      maxDrainMs = std::max(maxDrainMs, Ms(Clock::now() - t0));
      maxDrainCpuMs = std::max(maxDrainCpuMs, ThreadCpuMs() - c0);
      if (finished && !batch.MoreWaiting) app.quit();
    });
    // A user paging through the log while it fills: every step repaints other rows.
    QObject::connect(&scrollTimer, &QTimer::timeout, [&] {
      tick();
      QScrollBar* bar = log.lView()->verticalScrollBar();
      bar->setValue(
          bar->value() + bar->pageStep() <= bar->maximum() ? bar->value() + bar->pageStep() : 0);
    });
    drainTimer.start(TCaptureController::kBatchIntervalMs);
    scrollTimer.start(20);
    app.exec();
    worker.join();
    rows = static_cast<double>(log.Model().Log().Count());
    lost = lost || log.Model().Log().Count() != counters.AlertCount.load();
  }
  state.counters["max_drain_ms"] = maxDrainMs;
  state.counters["max_drain_cpu_ms"] = maxDrainCpuMs;
  state.counters["max_tick_gap_ms"] = maxGapMs;
  state.counters["log_rows"] = rows;
  state.counters["rows_lost"] = lost ? 1 : 0;
}
BENCHMARK(BM_FloodIntoWindows)
    ->Args({1'000'000, static_cast<int64_t>(TCaptureController::kMaxRowsPerTick)})
    ->Args({1'000'000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
