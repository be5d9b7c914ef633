// Building the destination port index: stretches from the tests' boundaries, then each rule
// entered into the stretches where it passes, in list order.
#include "analysis/PortIndex.h"

#include <algorithm>
#include <limits>

#include "analysis/CompiledRules.h"

namespace tarn {
namespace {

// Ports of a frame are 0..65535; anything up to the largest int32_t is treated alike.
constexpr int64_t kPortEnd = int64_t{std::numeric_limits<int32_t>::max()} + 1;
// Entries allowed per rule of the list (plus a fixed allowance) before indexing is given up:
// many wide or negated tests over many narrow ones would otherwise make it quadratic.
constexpr size_t kEntriesPerRule = 16;
constexpr size_t kEntriesAllowance = 4096;
// A short list is tested faster than looked up.
constexpr size_t kSmallestList = 8;

int64_t Clip(int64_t v) {
  return std::clamp<int64_t>(v, 0, kPortEnd);
}

}  // namespace

bool TPortIndex::Build(const std::vector<TCompiledRule>& rules, const std::vector<uint32_t>& list) {
  starts_.clear();
  offsets_.clear();
  items_.clear();
  if (list.size() < kSmallestList) return false;
  std::vector<int64_t> bounds{0};
  for (const uint32_t i : list) {
    const TPortRange& r = rules[i].DestPort;
    if (r.Any) continue;
    bounds.push_back(Clip(r.Low));
    bounds.push_back(Clip(int64_t{r.High} + 1));
  }
  if (bounds.size() == 1) return false;  // nothing tests the port
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  if (bounds.back() == kPortEnd) bounds.pop_back();
  const size_t stretches = bounds.size();

  // Each rule passes on one run of stretches, or (negated) on everything outside it.
  struct TRun {
    size_t From, To;  // [From, To)
  };
  auto stretchOf = [&](int64_t port) {
    return static_cast<size_t>(std::lower_bound(bounds.begin(), bounds.end(), port) -
                               bounds.begin());
  };
  auto runsOf = [&](const TPortRange& r, TRun out[2]) {
    if (r.Any) {
      out[0] = {0, stretches};
      return 1;
    }
    const int64_t low = Clip(r.Low), end = Clip(int64_t{r.High} + 1);
    const TRun inside = low < end ? TRun{stretchOf(low), stretchOf(end)} : TRun{0, 0};
    if (!r.Negate) {
      out[0] = inside;
      return 1;
    }
    out[0] = {0, inside.From};
    out[1] = {inside.To, stretches};
    if (inside.From == inside.To) out[0] = {0, stretches};  // nothing excluded
    return inside.From == inside.To ? 1 : 2;
  };

  // Count, then fill in list order: each stretch's rules come out in list order.
  std::vector<uint32_t> counts(stretches + 1, 0);
  size_t total = 0;
  const size_t allowed = kEntriesPerRule * list.size() + kEntriesAllowance;
  for (const uint32_t i : list) {
    TRun runs[2];
    const int n = runsOf(rules[i].DestPort, runs);
    for (int k = 0; k < n; ++k) {
      for (size_t s = runs[k].From; s < runs[k].To; ++s) ++counts[s];
      total += runs[k].To - runs[k].From;
    }
    if (rules[i].DestPort.Passes(-1)) ++counts[stretches];
    if (total > allowed) return false;
  }
  offsets_.assign(stretches + 2, 0);
  for (size_t s = 0; s <= stretches; ++s) offsets_[s + 1] = offsets_[s] + counts[s];
  items_.resize(offsets_.back());
  std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (const uint32_t i : list) {
    TRun runs[2];
    const int n = runsOf(rules[i].DestPort, runs);
    for (int k = 0; k < n; ++k)
      for (size_t s = runs[k].From; s < runs[k].To; ++s) items_[next[s]++] = i;
    if (rules[i].DestPort.Passes(-1)) items_[next[stretches]++] = i;
  }
  starts_ = std::move(bounds);
  return true;
}

std::span<const uint32_t> TPortIndex::Candidates(int32_t port) const {
  const size_t s =
      port < 0
          ? starts_.size()
          : static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), int64_t{port}) -
                                starts_.begin()) -
                1;
  return {items_.data() + offsets_[s], items_.data() + offsets_[s + 1]};
}

}  // namespace tarn
