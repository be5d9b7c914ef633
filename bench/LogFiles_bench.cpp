// The capture worker with both log files on (every frame into the standard log, a rule hitting
// every frame so every frame also gives an IDS log line) against the same worker with logging
// off: frames per second at the pipeline's full rate, and lines dropped at full rate and at the
// frame rate of a saturated gigabit link. The files go to TARN_BENCH_LOG_DIR (default: the
// temporary folder), so that the disk under test can be chosen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "pipeline/CaptureLogFiles.h"
#include "pipeline/PacketPipeline.h"
#include "BenchPipeline.h"

namespace tarn {
namespace {

using bench::EveryTcpFrame;
using bench::NoNames;
using bench::TcpFrame;

std::filesystem::path LogDir() {
  const char* dir = std::getenv("TARN_BENCH_LOG_DIR");
  auto path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
              ("tarn-bench-logs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path);
  return path;
}

// Handles `frames` frames of 512-byte payload on this thread, logging on or off, at most
// `framesPerSecond` (0: as fast as it goes); returns frames/s and the lines dropped.
void RunWorker(benchmark::State& state, bool logging, double framesPerSecond) {
  const uint64_t kFrames = static_cast<uint64_t>(state.range(0));
  const auto frame = TcpFrame(512, 5);
  const auto dir = LogDir();
  double rate = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    TLogSettings settings;
    settings.Standard = {logging, (dir / "traffic.log").string(), "", true};
    settings.Ids = {logging, (dir / "ids.log").string(), "", true};
    TCaptureCounters counters;
    TCaptureLogFiles logs(NoNames(), [&] { return settings; });
    TPacketPipeline pipeline(counters, NoNames());
    pipeline.SetRulesets(EveryTcpFrame());
    pipeline.SetLogFiles(&logs);
    std::vector<std::string> errors;
    const auto report = [&](int, const std::string& m) {
      errors.push_back(m);
      if (m.find("dropped") != std::string::npos)
        dropped += std::stoull(m.substr(m.find(": ") + 2));
    };
    logs.Open(report);
    TPipelineBatch batch;
    const auto start = std::chrono::steady_clock::now();
    const auto gap = std::chrono::duration<double>(framesPerSecond > 0 ? 1 / framesPerSecond : 0);
    for (uint64_t i = 0; i < kFrames; ++i) {
      if (framesPerSecond > 0)
        while (std::chrono::steady_clock::now() - start < gap * static_cast<double>(i)) {
        }
      pipeline.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()),
                            static_cast<uint32_t>(frame.size()));
      if ((i & 4095) == 4095) pipeline.TakeBatch(batch);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rate = static_cast<double>(kFrames) / elapsed.count();
    logs.Close(report);
    for (const std::string& e : errors)
      if (e.find("dropped") == std::string::npos) state.SkipWithError(e.c_str());
  }
  std::filesystem::remove_all(dir);
  state.counters["frames_per_s"] = rate;
  state.counters["lines_dropped"] = static_cast<double>(dropped);
}

void BM_LoggingOff(benchmark::State& state) {
  RunWorker(state, false, 0);
}
void BM_BothLogsOn(benchmark::State& state) {
  RunWorker(state, true, 0);
}
// 1 Gbit/s of 566-byte frames (512 bytes of payload) with their 20 bytes of preamble and gap.
void BM_BothLogsOnAtGigabit(benchmark::State& state) {
  RunWorker(state, true, 1e9 / 8 / (566 + 20));
}

BENCHMARK(BM_LoggingOff)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothLogsOn)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothLogsOnAtGigabit)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
