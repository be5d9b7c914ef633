// Cost of the reference path per frame: DecodeFrame alone, and DecodeFrame + MatchRules over
// rule sets of growing size shaped like imported rules (mostly TCP, port tests, a content pattern,
// some without regard to case). The baseline a faster engine is measured against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"

namespace tarn {
namespace {

// The 54 zeroed bytes are the Ethernet, IPv4 and TCP headers (14 + 20 + 20), and the payload
// follows them. The payload repeats a header line past the requested size and is then cut to it
// exactly, so a size of 0 leaves the bare headers.
std::vector<uint8_t> HttpFrame(size_t payloadSize) {
  std::vector<uint8_t> f(54, 0);
  f[12] = 0x08;
  f[14] = 0x45;
  f[22] = 64;  // TTL
  f[23] = 6;   // TCP
  // Bytes 26 to 33 hold the source and then the destination IPv4 address. The source falls inside
  // the "192.168.1" prefix passed to MatchRules below.
  const uint8_t addrs[8] = {192, 168, 1, 5, 93, 184, 216, 34};
  std::copy(addrs, addrs + 8, f.begin() + 26);
  f[34] = 0xC3, f[35] = 0x50;  // 50000
  f[36] = 0x00, f[37] = 0x50;  // 80
  const std::string head = "GET /index.html HTTP/1.1\r\nHost: example.org\r\nUser-Agent: bench\r\n";
  std::string payload = head;
  while (payload.size() < payloadSize) payload += "Accept: text/html,application/xhtml+xml\r\n";
  payload.resize(payloadSize);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TIdsRulesets SyntheticRules(int count) {
  // A fixed seed, so every run builds the same rules and results stay comparable.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {
      "cmd.exe", "/etc/passwd",   "|90 90 90 90|", "SELECT ", "USER root", "Authorization: Basic",
      "../..",   "|00 01 86 A5|", "wget ",         "%u9090"};
  TIdsRulesets sets;
  TIdsRuleset& set = sets.Add();
  for (int i = 0; i < count; ++i) {
    TIdsRule& r = set.Rules.Add();
    r.Source = static_cast<uint8_t>(pick(3) == 0 ? 1 : 0);
    r.Dest = static_cast<uint8_t>(pick(3) == 0 ? 2 : 0);
    r.Protocol = pick(10) < 8 ? 6 : 17;
    r.DestPortmode = static_cast<uint8_t>(pick(2) ? 1 : 0);
    r.DestPortFrom = pick(2) ? 80 : 1000 + pick(1000);
    // The index suffix keeps every content pattern distinct, so rules never share one pattern.
    r.Content = std::string(words[pick(10)]) + std::to_string(i);
    r.Nocase = static_cast<uint8_t>(pick(4) == 0);
    r.Depth = pick(3) == 0 ? 64 : 0;
  }
  return sets;
}

void BM_DecodeFrame(benchmark::State& state) {
  const auto frame = HttpFrame(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    TDecodedPacket p = DecodeFrame(frame.data(), frame.size(), static_cast<uint32_t>(frame.size()));
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
// Payload sizes run from none up to 1460 bytes.
BENCHMARK(BM_DecodeFrame)->Arg(0)->Arg(512)->Arg(1460);

void BM_DecodeAndMatch(benchmark::State& state) {
  const auto frame = HttpFrame(512);
  // Rules are built before the timed loop, so only decoding and matching are measured.
  const TIdsRulesets sets = SyntheticRules(static_cast<int>(state.range(0)));
  std::vector<TRuleHit> hits;
  for (auto _ : state) {
    hits.clear();
    const TDecodedPacket p =
        DecodeFrame(frame.data(), frame.size(), static_cast<uint32_t>(frame.size()));
    MatchRules(sets, p, "192.168.1", hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndMatch)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
