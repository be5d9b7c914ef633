// Throughput of the per-frame handling with a rule that matches every frame, the hand-over to a
// UI thread that drains every 50 ms (longest drain = longest the window would be blocked), and
// the memory an IDS log row costs at a million rows with the alert frame store on.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BenchPipeline.h"
#include "analysis/ProtocolNames.h"
#include "logs/AlertFrameStore.h"
#include "logs/IdsLog.h"
#include "pipeline/PacketPipeline.h"

namespace tarn {
namespace {

using bench::EveryTcpFrame;
using bench::NoNames;
using bench::TcpFrame;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One thread: HandlePacket per frame, a batch taken every 4096 frames.
void BM_HandlePacket(benchmark::State& state) {
  TCaptureCounters counters;
  TPacketPipeline pipeline(counters, NoNames());
  pipeline.SetRulesets(EveryTcpFrame());
  pipeline.SetInternalNetwork("192.168.1");
  const auto frame = TcpFrame(static_cast<size_t>(state.range(0)), 5);
  TPipelineBatch batch;
  TIdsLog log;
  uint64_t n = 0;
  for (auto _ : state) {
    pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                          static_cast<uint32_t>(frame.size()));
    if ((++n & 4095) == 0) {
      pipeline.TakeBatch(batch);
      log.Append(batch.LogRows, batch.Stamps);
      if (log.Count() > 1'000'000) log.Clear();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandlePacket)->Arg(0)->Arg(512)->Arg(1460);

// Worker and UI thread as in the workstation: the worker handles frames as fast as it can, the
// UI thread takes a batch every 50 ms into the IDS log, at most range(1) rows a batch (0: all).
// Reports frames/s, the longest drain, the longest gap between two batches (the window's
// longest pause) and whether every alert reached the log; and, to show where a drain's time
// goes, the longest CPU time of each part (taking the batch, storing its frames, appending its
// rows) with the most frames one batch brought.
void BM_WorkerAndUiThread(benchmark::State& state) {
  const uint64_t kFrames = static_cast<uint64_t>(state.range(0));
  const size_t maxRows = state.range(1) > 0 ? static_cast<size_t>(state.range(1)) : SIZE_MAX;
  const auto frame = TcpFrame(512, 5);
  // Wall time includes waiting for a core on a loaded machine; CPU time is the drain's own work.
  double maxDrainMs = 0, maxDrainCpuMs = 0, maxGapMs = 0, framesPerSecond = 0;
  double maxTakeCpuMs = 0, maxStoreCpuMs = 0, maxAppendCpuMs = 0, maxBatchFrames = 0;
  bool lost = false;
  for (auto _ : state) {
    TCaptureCounters counters;
    TPacketPipeline pipeline(counters, NoNames());
    pipeline.SetRulesets(EveryTcpFrame());
    TIdsLog log;
    TAlertFrameStore store;
    TPipelineBatch batch;
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
      for (uint64_t i = 0; i < kFrames; ++i)
        pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                              static_cast<uint32_t>(frame.size()));
      done = true;
    });
    auto lastTick = start;
    auto drain = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      maxGapMs =
          std::max(maxGapMs, std::chrono::duration<double, std::milli>(t0 - lastTick).count());
      lastTick = t0;
      const double c0 = ThreadCpuMs();
      pipeline.TakeBatch(batch, maxRows);
      const double c1 = ThreadCpuMs();
      maxBatchFrames = std::max(maxBatchFrames, static_cast<double>(batch.AlertFrames.size()));
      for (TAlertFrame& f : batch.AlertFrames) store.Add(std::move(f));
      const double c2 = ThreadCpuMs();
      log.Append(batch.LogRows, batch.Stamps);
      const double c3 = ThreadCpuMs();
      maxTakeCpuMs = std::max(maxTakeCpuMs, c1 - c0);
      maxStoreCpuMs = std::max(maxStoreCpuMs, c2 - c1);
      maxAppendCpuMs = std::max(maxAppendCpuMs, c3 - c2);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
      maxDrainMs = std::max(maxDrainMs, took.count());
      maxDrainCpuMs = std::max(maxDrainCpuMs, ThreadCpuMs() - c0);
    };
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      drain();
    }
    worker.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      drain();
    } while (batch.MoreWaiting);
    framesPerSecond = static_cast<double>(kFrames) / elapsed.count();
    lost = lost || log.Count() != counters.AlertCount.load();
  }
  state.counters["frames_per_s"] = framesPerSecond;
  state.counters["max_drain_ms"] = maxDrainMs;
  state.counters["max_drain_cpu_ms"] = maxDrainCpuMs;
  state.counters["max_tick_gap_ms"] = maxGapMs;
  state.counters["rows_lost"] = lost ? 1 : 0;
  state.counters["max_take_cpu_ms"] = maxTakeCpuMs;
  state.counters["max_store_cpu_ms"] = maxStoreCpuMs;
  state.counters["max_append_cpu_ms"] = maxAppendCpuMs;
  state.counters["max_batch_frames"] = maxBatchFrames;
}
BENCHMARK(BM_WorkerAndUiThread)
    ->Args({2'000'000, 0})
    ->Args({2'000'000, 20'000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Heap bytes per IDS log row beyond the shared message text, at a million rows, with the alert
// frame store on: every second row brings a frame of its own (the other is a second hit on it),
// kept in a store at its default limit. The store is bounded by its limit and reported apart:
// bytes_per_row is what the rows cost besides it.
void BM_IdsLogRowMemory(benchmark::State& state) {
  const size_t kRows = static_cast<size_t>(state.range(0));
  const auto snapshot = EveryTcpFrame();
  const auto frame = TcpFrame(64, 5);
  const TDecodedPacket packet =
      DecodeFrame(frame.data(), frame.size(), static_cast<uint32_t>(frame.size()));
  const auto frameOf = [&](size_t i) {
    TAlertFrame f;
    f.Id = static_cast<uint32_t>(i / 2 + 1);
    f.Seconds = static_cast<int64_t>(i);
    f.WireLength = static_cast<uint32_t>(frame.size());
    f.Bytes.assign(frame.begin(), frame.end());
    return f;
  };
  double perRow = 0, storeBytes = 0, storeFrames = 0;
  for (auto _ : state) {
    // The store alone, as it grows to its limit with the same frames.
    size_t storeHeap = 0;
    {
      const size_t before = mallinfo2().uordblks;
      TAlertFrameStore store;
      for (size_t i = 0; i < kRows; i += 2) store.Add(frameOf(i));
      storeHeap = mallinfo2().uordblks - before;
      storeFrames = static_cast<double>(store.Count());
    }
    TIdsLog log;
    TAlertFrameStore store;
    std::vector<TIdsLogRow> batch;
    const size_t before = mallinfo2().uordblks;
    for (size_t i = 0; i < kRows; ++i) {
      if (i % 2 == 0) store.Add(frameOf(i));
      batch.push_back(MakeIdsLogRow(*snapshot, {0, 0}, packet, static_cast<std::time_t>(i)));
      batch.back().FrameId = static_cast<uint32_t>(i / 2 + 1);
      if (batch.size() == 10000) log.Append(batch, {snapshot->Stamps});
    }
    log.Append(batch, {snapshot->Stamps});
    batch.shrink_to_fit();
    const size_t after = mallinfo2().uordblks;
    perRow = (static_cast<double>(after - before) - static_cast<double>(storeHeap)) /
             static_cast<double>(kRows);
    storeBytes = static_cast<double>(storeHeap);
    benchmark::DoNotOptimize(log.Count());
    benchmark::DoNotOptimize(store.Count());
  }
  state.counters["bytes_per_row"] = perRow;
  state.counters["sizeof_row"] = sizeof(TIdsLogRow);
  state.counters["store_heap_bytes"] = storeBytes;
  state.counters["store_frames"] = storeFrames;
}
BENCHMARK(BM_IdsLogRowMemory)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
