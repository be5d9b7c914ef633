// The rows of the IDS log in arrival order. A deque, so that a log of millions of rows grows
// without ever moving the rows already held (no pause of the window while a vector doubles), and
// gives the blocks of the oldest rows back when they are dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "logs/IdsLogRow.h"

namespace tarn {

class TIdsLog {
 public:
  void Append(std::vector<TIdsLogRow>& rows) {
    for (auto& r : rows) rows_.push_back(std::move(r));
    appended_ += rows.size();
    rows.clear();
  }
  // stamps: the rule stamps the rows point into; held while a row may point into them. Few: one
  // per rule set load.
  void Append(std::vector<TIdsLogRow>& rows,
              const std::vector<std::shared_ptr<const TRuleStamps>>& stamps) {
    const uint64_t end = appended_ + rows.size();
    for (const auto& s : stamps) {
      if (!s) continue;
      const auto held = std::find_if(stamps_.begin(), stamps_.end(),
                                     [&s](const THeldStamps& h) { return h.Stamps == s; });
      if (held == stamps_.end())
        stamps_.push_back({s, end});
      else
        held->LastRowEnd = end;
    }
    Append(rows);
  }
  // The oldest n rows go (all of them when there are fewer), and the stamps that only they could
  // point into: a log kept at its limit for weeks of rule set reloads holds no old sets.
  void DropOldest(size_t n) {
    n = std::min(n, rows_.size());
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
    const uint64_t firstKept = appended_ - rows_.size();
    std::erase_if(stamps_, [firstKept](const THeldStamps& h) { return h.LastRowEnd <= firstKept; });
  }
  void Clear() {
    std::deque<TIdsLogRow>().swap(rows_);
    stamps_.clear();
  }
  size_t Count() const { return rows_.size(); }
  const TIdsLogRow& At(size_t i) const { return rows_[i]; }
  // How many rule stamp sets are held.
  size_t StampSets() const { return stamps_.size(); }

 private:
  struct THeldStamps {
    std::shared_ptr<const TRuleStamps> Stamps;
    uint64_t LastRowEnd;  // rows appended up to the last batch that may point into them
  };

  std::deque<TIdsLogRow> rows_;
  uint64_t appended_ = 0;  // rows ever appended
  std::vector<THeldStamps> stamps_;
};

}  // namespace tarn
