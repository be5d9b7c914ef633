// The capture worker's frames per second with the statistics counted and without: the frames of a
// capture file, held in memory, through the workstation's pipeline (decode, match, rows, counters,
// traffic rows) on this thread, with the window's batches taken every 10,000 frames as its timer
// would and the statistics asked for once a second as the window asks. Runs alternate between off
// and on, so that a busy moment of the machine falls on both.
//
//   statistics_worker --rules gen1000.isf --capture mixed-200000.pcap [--runs 9] [--internal P]
//                     [--baseline 1]
//
// --baseline 1 leaves the statistics off in both arms: the ratio then shows what the machine's
// own noise makes of two equal runs.
//
// Prints each run and the medians, and the ratio of the medians (on / off): frames per second of
// wall time, and of this thread's CPU time, which a machine busy with other work disturbs less.
#include <pcap/pcap.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "pipeline/PacketPipeline.h"
#include "pipeline/TrafficStatistics.h"
#include "rules/RulesetFile.h"

namespace {

struct TFrame {
  std::vector<uint8_t> Bytes;
  uint32_t WireLength = 0;
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
};

std::vector<TFrame> ReadFrames(const std::string& path) {
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) {
    std::fprintf(stderr, "statistics_worker: %s: %s\n", path.c_str(), err);
    std::exit(1);
  }
  std::vector<TFrame> frames;
  pcap_pkthdr* hdr = nullptr;
  const u_char* data = nullptr;
  while (pcap_next_ex(p, &hdr, &data) == 1)
    frames.push_back({std::vector<uint8_t>(data, data + hdr->caplen), hdr->len, hdr->ts.tv_sec,
                      static_cast<int32_t>(hdr->ts.tv_usec)});
  pcap_close(p);
  return frames;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string rulesPath, capturePath, internal = "192.168.1";
  int runs = 9;
  bool baseline = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rules")
      rulesPath = argv[i + 1];
    else if (arg == "--capture")
      capturePath = argv[i + 1];
    else if (arg == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--internal")
      internal = argv[i + 1];
    else if (arg == "--baseline")
      baseline = std::atoi(argv[i + 1]) != 0;
  }
  if (rulesPath.empty() || capturePath.empty()) {
    std::fputs("usage: statistics_worker --rules FILE.isf --capture FILE.pcap [--runs N]\n",
               stderr);
    return 2;
  }
  tarn::TIdsRulesets sets;
  if (tarn::LoadRuleset(sets.Add(), rulesPath) != tarn::rfOk) {
    std::fprintf(stderr, "statistics_worker: cannot load %s\n", rulesPath.c_str());
    return 1;
  }
  const auto snapshot = tarn::MakeSnapshot(std::move(sets));
  const auto frames = ReadFrames(capturePath);
  const tarn::TProtocolNames names("/nonexistent/prtdef32.dll");
  tarn::TTrafficStatistics statistics;

  std::vector<double> rate[2], cpuRate[2];
  uint64_t alerts[2] = {0, 0};
  for (int run = 0; run < 2 * runs; ++run) {
    const bool on = run % 2 == 1;
    tarn::TCaptureCounters counters;
    tarn::TPacketPipeline pipeline(counters, names);
    pipeline.SetRulesets(snapshot);
    pipeline.SetInternalNetwork(internal);
    pipeline.SetFrameTimes(true);
    statistics.Reset(true);
    pipeline.SetStatistics(on && !baseline ? &statistics : nullptr);
    tarn::TPipelineBatch batch;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    auto asked = start;
    size_t n = 0;
    for (const TFrame& f : frames) {
      pipeline.HandlePacket(f.Bytes.data(), static_cast<uint32_t>(f.Bytes.size()), f.WireLength,
                            f.Seconds, f.Microseconds);
      if (++n % 10000 == 0) {
        pipeline.ReadDone(10000, false);
        // The window asks once a second.
        const auto now = std::chrono::steady_clock::now();
        if (now - asked >= std::chrono::seconds(1)) {
          statistics.Ask();
          asked = now;
        }
        pipeline.TakeBatch(batch);
      }
    }
    pipeline.ReadDone(0, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadSeconds() - cpuStart;
    pipeline.TakeBatch(batch);
    rate[on].push_back(static_cast<double>(frames.size()) / seconds);
    cpuRate[on].push_back(static_cast<double>(frames.size()) / cpu);
    alerts[on] = counters.AlertCount.load();
    std::printf("run %2d  statistics %-3s  %8.0f frames/s  %8.0f frames/CPU-s\n", run / 2 + 1,
                on ? "on" : "off", rate[on].back(), cpuRate[on].back());
  }
  if (alerts[0] != alerts[1] || (!baseline && statistics.Current().Alerts != alerts[1])) {
    std::fprintf(stderr, "statistics_worker: alerts differ: %llu off, %llu on, %llu counted\n",
                 static_cast<unsigned long long>(alerts[0]),
                 static_cast<unsigned long long>(alerts[1]),
                 static_cast<unsigned long long>(statistics.Current().Alerts));
    return 1;
  }
  const double off = Median(rate[0]), on = Median(rate[1]);
  const double cpuOff = Median(cpuRate[0]), cpuOn = Median(cpuRate[1]);
  std::printf(
      "%zu rules, %zu frames, %llu alerts: wall off %.0f, on %.0f frames/s, on/off %.3f; "
      "CPU off %.0f, on %.0f frames/s, on/off %.3f\n",
      static_cast<size_t>(snapshot->Sets[0].Rules.Count()), frames.size(),
      static_cast<unsigned long long>(alerts[1]), off, on, on / off, cpuOff, cpuOn, cpuOn / cpuOff);
  return 0;
}
