// The workstation's capture path without windows, for the line-rate benchmark: the capture
// helper of --program-dir reads the interface, the capture worker runs every frame through the
// pipeline (decode, match against the rule sets of --home on [capture] Threads of its tarn.ini,
// IDS log rows, traffic rows), and a
// "UI" thread takes the batches every 75 ms with the window's row limit, as the workstation's
// timer does. Ends once --frames frames were handled or nothing arrived for --idle-ms. Prints
// "key value" lines: frames, rows, kernel drops, the longest batch and the longest gap between
// two batches.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"
#include "pipeline/CaptureSettings.h"
#include "pipeline/PacketPipeline.h"
#include "rules/LoadRulesets.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(75);
constexpr size_t kMaxRowsPerTick = 20000;  // as the workstation's capture controller

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string programDir, home, interface;
  uint64_t frames = 0;
  int idleMs = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--program-dir")
      programDir = value;
    else if (key == "--home")
      home = value;
    else if (key == "--interface")
      interface = value;
    else if (key == "--frames")
      frames = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--idle-ms")
      idleMs = std::atoi(value.c_str());
  }
  if (programDir.empty() || home.empty() || interface.empty()) {
    std::fputs(
        "usage: workstation_capture --program-dir DIR --home DIR --interface NAME "
        "[--frames N] [--idle-ms MS]\n",
        stderr);
    return 2;
  }
  using namespace tarn;
  TLoadedRulesets loaded = LoadRulesets(home);
  TProtocolNames names(JoinPath(home, kProtocolNamesFile));
  TCaptureCounters counters;
  TPacketPipeline pipeline(counters, names);
  pipeline.SetRulesets(MakeSnapshot(std::move(loaded.Rulesets)));
  pipeline.SetInternalNetwork(LoadInternalNetwork(SettingsFilePath(home)));
  const std::string ini = SettingsFilePath(home);
  // [capture] Threads of the home's tarn.ini, as the workstation takes it.
  pipeline.SetMatchThreads(LoadMatchThreads(ini));
  Tzniffer capture(HelperCaptureBackend(programDir, [ini] { return LoadCaptureOptions(ini); }));
  const auto& adapters = capture.AdapterNames();
  const auto it = std::find(adapters.begin(), adapters.end(), interface);
  if (it == adapters.end()) {
    std::fprintf(stderr, "no adapter %s\n", interface.c_str());
    return 1;
  }
  capture.SetAdapterIndex(static_cast<int32_t>(it - adapters.begin()));
  capture.OnPacket = [&pipeline](const uint8_t* f, uint32_t captured, uint32_t wire) {
    pipeline.HandlePacket(f, captured, wire);
  };
  capture.OnReadDone = [&pipeline](int n, bool last) { pipeline.ReadDone(n, last); };
  std::string message;
  if (!capture.Activate(message)) {
    std::fprintf(stderr, "%s: %s\n", message.c_str(), capture.LastReason().c_str());
    return 1;
  }
  std::puts("ready 1");
  std::fflush(stdout);
  TPipelineBatch batch;
  uint64_t rows = 0, seen = 0;
  double maxTakeMs = 0, maxGapMs = 0;
  auto lastTick = Clock::now(), lastFrame = Clock::now();
  bool started = false;
  for (;;) {
    std::this_thread::sleep_for(kTick);
    const auto t0 = Clock::now();
    maxGapMs = std::max(maxGapMs, Ms(t0 - lastTick));
    lastTick = t0;
    pipeline.TakeBatch(batch, kMaxRowsPerTick);
    rows += batch.LogRows.size();
    maxTakeMs = std::max(maxTakeMs, Ms(Clock::now() - t0));
    const uint64_t handled = counters.PacketCount.load();
    if (handled != seen) {
      seen = handled;
      lastFrame = t0;
      started = true;
    }
    if (frames && handled >= frames && !batch.MoreWaiting) break;
    if (started && !batch.MoreWaiting && Ms(t0 - lastFrame) > idleMs) break;
  }
  capture.Deactivate(message);
  do {
    pipeline.TakeBatch(batch);
    rows += batch.LogRows.size();
  } while (batch.MoreWaiting);
  const TCaptureStats stats = capture.Statistics();
  std::printf(
      "frames %llu\nrows %llu\nkernel_dropped %llu\nmax_batch_ms %.1f\nmax_tick_gap_ms %.1f\n",
      static_cast<unsigned long long>(counters.PacketCount.load()),
      static_cast<unsigned long long>(rows),
      static_cast<unsigned long long>(stats.Available ? stats.Dropped : 0), maxTakeMs, maxGapMs);
  return 0;
}
