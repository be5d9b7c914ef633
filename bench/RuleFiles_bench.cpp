// Cost of the rule file work an operator waits for: importing a large Snort rule file (shaped
// like a community rule set: mostly commented rules, long option lists) and saving and loading
// rule set files of growing size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"

namespace tarn {
namespace {

// Only lines where i % 8 == 0 stay active, and the others get a "# " prefix. For example, 4000
// lines give 500 live rules, with sids 30000 upward unique per line and CRLF line endings.
std::string SnortText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (i % 8 != 0) text += "# ";
    text += "alert tcp $EXTERNAL_NET any -> $HOME_NET $HTTP_PORTS (msg:\"SERVER-WEBAPP attempt ";
    text += std::to_string(i);
    text +=
        "\"; flow:to_server,established; content:\"/cgi-bin/test.cgi\"; fast_pattern:only; "
        "http_uri; content:\"|3B|\"; nocase; metadata:policy max-detect-ips drop, service http; "
        "reference:cve,2014-6271; reference:bugtraq,70103; classtype:attempted-admin; sid:";
    text += std::to_string(30000 + i);
    text += "; rev:3;)\r\n";
  }
  return text;
}

void BM_ImportSnortText(benchmark::State& state) {
  const std::string text = SnortText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TIdsRuleset set;
    // A fresh set each iteration, so imported rules never pile up across runs.
    ImportSnortRulesText(set, text);
    benchmark::DoNotOptimize(set.Rules.Count());
  }
  // Bytes are the whole text per iteration, so the rate reads as import speed over the file size.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ImportSnortText)->Arg(4000)->Unit(benchmark::kMillisecond);

// Makes a unique temporary folder for the benchmark's files and removes it with everything inside
// when it goes out of scope.
class TBenchDir {
 public:
  TBenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~TBenchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TIdsRuleset BigSet(int rules) {
  TIdsRuleset set;
  for (int i = 0; i < rules; ++i) {
    TIdsRule& r = set.Rules.Add();
    r.Msg = "Rule " + std::to_string(i);
    r.Content = "|90 90 90|/bin/sh";
    r.Sid = i;
  }
  return set;
}

void BM_SaveRuleset(benchmark::State& state) {
  TBenchDir dir;
  const TIdsRuleset set = BigSet(static_cast<int>(state.range(0)));
  // Every iteration overwrites the same file, so the folder holds one file at any time.
  for (auto _ : state) benchmark::DoNotOptimize(SaveRuleset(set, dir.File("big.isf")));
}
BENCHMARK(BM_SaveRuleset)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadRuleset(benchmark::State& state) {
  TBenchDir dir;
  // The file is written once before the loop, so only loading is timed.
  SaveRuleset(BigSet(static_cast<int>(state.range(0))), dir.File("big.isf"));
  for (auto _ : state) {
    TIdsRuleset set;
    benchmark::DoNotOptimize(LoadRuleset(set, dir.File("big.isf")));
  }
}
BENCHMARK(BM_LoadRuleset)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn
BENCHMARK_MAIN();
