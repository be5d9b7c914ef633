// The matcher alone: decoded frames of the generated capture against the generated rule files,
// reference and compiled engine, and the compilation of each rule file. Inputs come from
// bench/run-benchmarks (build/bench-data); TARN_BENCH_DATA names another folder.
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/DecodedPacket.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "base/ProgramDir.h"
#include "rules/SnortImport.h"

namespace {

// The frames read from the capture stop at this count, though the file holds more. Every benchmark
// iteration runs over all of them, so per-iteration time grows with it.
constexpr size_t kFrames = 20000;
// Prefix given to every matcher as the internal network, so the reference and compiled engines see
// the same split between internal and external addresses.
const char* const kInternal = "192.168.1";

// A set TARN_BENCH_DATA wins. Otherwise the data folder is looked up beside the program's
// directory.
std::string DataDir() {
  if (const char* dir = std::getenv("TARN_BENCH_DATA")) return dir;
  return tarn::JoinPath(tarn::ProgramDirectory(), "../bench-data");
}

// Frames keeps the raw bytes, and Packets keeps the same frames decoded once, in the same order.
// Rules is keyed by the rule counts the benchmarks pass as their argument. A non-empty Error makes
// every benchmark skip.
struct TInputs {
  std::vector<std::vector<uint8_t>> Frames;
  std::vector<tarn::TDecodedPacket> Packets;
  std::map<int, tarn::TIdsRulesets> Rules;
  std::string Error;
};

// A function-local static, so the capture and rule files are loaded on the first call only and
// shared by every benchmark. That first call happens before a benchmark's timed loop.
const TInputs& Inputs() {
  static const TInputs inputs = [] {
    TInputs in;
    const std::string dir = DataDir();
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline((dir + "/mixed-200000.pcap").c_str(), err);
    if (!p) {
      // An empty Frames and Rules map stay behind, and each benchmark reports this text instead of
      // running.
      in.Error = std::string(err) + " (run bench/run-benchmarks first)";
      return in;
    }
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    // pcap_next_ex returns 1 per frame. The bytes are copied at once because the data pointer only
    // holds until the next call.
    while (in.Frames.size() < kFrames && pcap_next_ex(p, &h, &data) == 1)
      in.Frames.emplace_back(data, data + h->caplen);
    pcap_close(p);
    for (const auto& f : in.Frames)
      in.Packets.push_back(tarn::DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size())));
    // Builds one ruleset per size from gen<n>.rules. operator[] creates the entry that later at()
    // calls look up. Import messages are discarded by the empty callback.
    for (const int n : {10, 100, 1000, 5000})
      tarn::ImportSnortRules(in.Rules[n].Add(), dir + "/gen" + std::to_string(n) + ".rules",
                             [](const std::string&) {});
    return in;
  }();
  return inputs;
}

void Reference(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  // at() throws for a count not loaded above, so benchmark arguments must be among 10, 100, 1000
  // and 5000.
  const tarn::TIdsRulesets& sets = in.Rules.at(static_cast<int>(state.range(0)));
  std::vector<tarn::TRuleHit> hits;
  for (auto _ : state)
    for (const auto& packet : in.Packets) {
      // Clearing rather than recreating keeps the vector's capacity, so steady-state iterations do
      // not allocate for hits.
      hits.clear();
      tarn::MatchRules(sets, packet, kInternal, hits);
      benchmark::DoNotOptimize(hits.data());
    }
  // Items are packets. For example, 3 iterations over 20000 packets report 60000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.Packets.size()));
}

void Fast(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  // Compiling happens before the timed loop, so only matching is measured.
  tarn::TFastMatcher matcher(
      tarn::TCompiledRules::Compile(in.Rules.at(static_cast<int>(state.range(0)))));
  std::vector<tarn::TRuleHit> hits;
  for (auto _ : state)
    for (const auto& packet : in.Packets) {
      hits.clear();
      matcher.Match(packet, kInternal, hits);
      benchmark::DoNotOptimize(hits.data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.Packets.size()));
}

void DecodeAndFast(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  tarn::TFastMatcher matcher(
      tarn::TCompiledRules::Compile(in.Rules.at(static_cast<int>(state.range(0)))));
  std::vector<tarn::TRuleHit> hits;
  for (auto _ : state)
    for (const auto& f : in.Frames) {
      // Decoding sits inside the loop, so this measures raw bytes to hits, unlike Fast.
      const tarn::TDecodedPacket packet =
          tarn::DecodeFrame(f.data(), f.size(), static_cast<uint32_t>(f.size()));
      hits.clear();
      matcher.Match(packet, kInternal, hits);
      benchmark::DoNotOptimize(hits.data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.Frames.size()));
}

void Compile(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  const tarn::TIdsRulesets& sets = in.Rules.at(static_cast<int>(state.range(0)));
  ::setenv("TARN_CACHE_DIR", "", 1);  // else every iteration after the first reads the cache
  for (auto _ : state) benchmark::DoNotOptimize(tarn::TCompiledRules::Compile(sets));
}

// The same with the pattern database read back from a cache folder of its own.
void CompileFromCache(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  const tarn::TIdsRulesets& sets = in.Rules.at(static_cast<int>(state.range(0)));
  // mkdtemp replaces the XXXXXX in place, which needs the string's own writable buffer.
  std::string folder = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return state.SkipWithError("no temporary folder");
  ::setenv("TARN_CACHE_DIR", folder.c_str(), 1);
  // This untimed first compile fills the cache, so every timed compile reads it back.
  tarn::TCompiledRules::Compile(sets);  // stores
  for (auto _ : state) benchmark::DoNotOptimize(tarn::TCompiledRules::Compile(sets));
  ::setenv("TARN_CACHE_DIR", "", 1);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void Portable(benchmark::State& state) {
  const TInputs& in = Inputs();
  if (!in.Error.empty()) return state.SkipWithError(in.Error.c_str());
  tarn::TFastMatcher matcher(tarn::TCompiledRules::Compile(
      in.Rules.at(static_cast<int>(state.range(0))), tarn::TPrefilterKind::Portable));
  std::vector<tarn::TRuleHit> hits;
  for (auto _ : state)
    for (const auto& packet : in.Packets) {
      hits.clear();
      matcher.Match(packet, kInternal, hits);
      benchmark::DoNotOptimize(hits.data());
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.Packets.size()));
}

}  // namespace

// Each Arg is a rule count and selects the matching entry of Inputs().Rules.
BENCHMARK(Reference)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(Fast)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(Portable)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
// Only the two largest sets are run here, where decoding or cache reading is weighed against a
// large matching cost.
BENCHMARK(DecodeAndFast)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(Compile)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileFromCache)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
