// What each compiled rule costs during a scan: how many frames reached its own tests after the
// prefilter and the lookups, how many it matched, and the time its tests took. Filled by
// TFastMatcher::MatchProfiled only; the plain Match path has no trace of it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tarn {

struct TRuleCost {
  uint64_t Checks = 0;
  uint64_t Hits = 0;
  // Only one check in kTimedEvery is timed, as a clock read costs more than most checks do;
  // the rule's time is estimated from those.
  uint64_t TimedChecks = 0;
  uint64_t TimedNanos = 0;
  double Nanos() const {
    return TimedChecks ? static_cast<double>(TimedNanos) * static_cast<double>(Checks) /
                             static_cast<double>(TimedChecks)
                       : 0.0;
  }
};

class TMatchProfile {
 public:
  static constexpr uint64_t kTimedEvery = 8;

  explicit TMatchProfile(size_t rules) : Rules(rules), clockCost_(ClockCost()) {}

  static uint64_t Now() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  // Runs one rule's tests for a frame; the first check and every kTimedEvery-th are timed.
  template <class TTest>
  bool Check(uint32_t rule, TTest&& test) {
    TRuleCost& cost = Rules[rule];
    if (cost.Checks++ % kTimedEvery != 0) return test();
    const uint64_t start = Now();
    const bool passed = test();
    const uint64_t took = Now() - start;
    cost.TimedNanos += took > clockCost_ ? took - clockCost_ : 0;
    ++cost.TimedChecks;
    return passed;
  }
  template <class TScan>
  void Prefilter(TScan&& scan) {
    const uint64_t start = Now();
    scan();
    PrefilterNanos += Now() - start;
  }
  void Hit(uint32_t rule) { ++Rules[rule].Hits; }

  std::vector<TRuleCost> Rules;  // by position in TCompiledRules::Rules()
  uint64_t PrefilterNanos = 0;

 private:
  // What two clock reads around nothing take, the least of a few tries: taken off every timed
  // check, so that the cheap ones do not show the clock's cost as their own.
  static uint64_t ClockCost() {
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < 64; ++i) {
      const uint64_t start = Now();
      least = std::min(least, Now() - start);
    }
    return least;
  }
  uint64_t clockCost_;
};

}  // namespace tarn
