// End-to-end driver of the benchmarks: imports a rule file (Snort text or .isf), compiles it,
// reads a capture through the project's packet source, decodes and matches every frame with the
// reference or the compiled matcher and prints one line per hit, as a headless scan does.
// Timings go to stderr as "key value" pairs for bench/run-benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/DecodedPacket.h"
#include "analysis/FastMatcher.h"
#include "analysis/Matcher.h"
#include "capture/PcapSource.h"
#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct TScan {
  const tarn::TIdsRulesets* Sets = nullptr;
  std::unique_ptr<tarn::TFastMatcher> Fast;
  std::string Internal = "192.168.1";
  std::vector<tarn::TRuleHit> Hits;
  uint64_t Frames = 0, HitCount = 0;
};

void OnFrame(void* receiver, const tarn::TCapturedFrame& frame) {
  auto& scan = *static_cast<TScan*>(receiver);
  const tarn::TDecodedPacket packet =
      tarn::DecodeFrame(frame.Data, frame.CapturedLength, frame.WireLength);
  scan.Hits.clear();
  if (scan.Fast)
    scan.Fast->Match(packet, scan.Internal, scan.Hits);
  else
    tarn::MatchRules(*scan.Sets, packet, scan.Internal, scan.Hits);
  ++scan.Frames;
  for (const tarn::TRuleHit& hit : scan.Hits) {
    ++scan.HitCount;
    std::printf("%lld %s %s %s %d %d\n", static_cast<long long>(frame.Seconds),
                packet.SourceAddress.c_str(), packet.DestAddress.c_str(),
                (*scan.Sets)[hit.Ruleset].Rules[hit.Rule].Msg.c_str(), hit.Ruleset, hit.Rule);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string engine = "fast", rules, capture;
  TScan scan;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--engine") engine = value;
    else if (key == "--rules") rules = value;
    else if (key == "--read") capture = value;
    else if (key == "--internal") scan.Internal = value;
  }
  if (rules.empty() || capture.empty() || (engine != "fast" && engine != "reference" &&
                                           engine != "portable")) {
    std::fprintf(stderr,
                 "usage: scan_driver --rules FILE --read CAPTURE [--engine "
                 "fast|portable|reference] [--internal PREFIX]\n");
    return 2;
  }
  const auto start = Clock::now();
  tarn::TIdsRulesets sets;
  tarn::TIdsRuleset& set = sets.Add();
  if (rules.size() > 4 && rules.compare(rules.size() - 4, 4, ".isf") == 0) {
    if (const int rc = tarn::LoadRuleset(set, rules); rc != -1) {
      std::fprintf(stderr, "scan_driver: cannot load %s (%d)\n", rules.c_str(), rc);
      return 1;
    }
  } else {
    tarn::ImportSnortRules(set, rules, [](const std::string&) {});
  }
  scan.Sets = &sets;
  // The compile column is the compile: a database from the pattern cache only when the caller
  // names a cache folder.
  ::setenv("TARN_CACHE_DIR", "", 0);
  const auto compileStart = Clock::now();
  if (engine != "reference")
    scan.Fast = std::make_unique<tarn::TFastMatcher>(tarn::TCompiledRules::Compile(
        sets, engine == "portable" ? tarn::TPrefilterKind::Portable : tarn::TPrefilterKind::Best));
  const double compile = Seconds(compileStart);

  std::string reason;
  auto source = tarn::TFilePcapSource::Open(capture, reason);
  if (!source) {
    std::fprintf(stderr, "scan_driver: %s\n", reason.c_str());
    return 1;
  }
  const auto matchStart = Clock::now();
  while (!source->AtEnd())
    if (source->Read(OnFrame, &scan) < 0) {
      std::fprintf(stderr, "scan_driver: %s\n", source->LastError().c_str());
      return 1;
    }
  std::fflush(stdout);
  std::fprintf(stderr, "rules %d frames %llu hits %llu compile %.6f match %.6f total %.6f\n",
               set.Rules.Count(), static_cast<unsigned long long>(scan.Frames),
               static_cast<unsigned long long>(scan.HitCount), compile, Seconds(matchStart),
               Seconds(start));
  return 0;
}
