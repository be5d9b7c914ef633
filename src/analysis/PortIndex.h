// The rules of one list by destination port. Every port test is an interval of port numbers or
// its complement, so the port numbers fall into stretches on which each rule's test comes out
// the same; for each stretch the index keeps the rules that pass there, and a frame looks only
// at those of its own port instead of testing the whole list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarn {

struct TCompiledRule;

class TPortIndex {
 public:
  // Indexes list (positions into rules, in set-then-rule order) by the rules' destination port
  // tests. Returns false and stays empty when indexing would not pay: no rule tests the port,
  // or the index would hold more than a bounded number of entries.
  bool Build(const std::vector<TCompiledRule>& rules, const std::vector<uint32_t>& list);
  bool Built() const { return !offsets_.empty(); }
  // The rules of the list whose destination port test passes for port (-1: the frame has
  // none), in list order.
  std::span<const uint32_t> Candidates(int32_t port) const;

 private:
  std::vector<int64_t> starts_;  // stretch k is [starts_[k], starts_[k + 1]); starts_[0] == 0
  // Rules of stretch k: items_[offsets_[k] .. offsets_[k + 1]); the last slot is "no port".
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> items_;
};

}  // namespace tarn
