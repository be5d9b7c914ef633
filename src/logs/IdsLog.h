// The rows of the IDS log in arrival order. A deque, so that a log of millions of rows grows
// without ever moving the rows already held (no pause of the window while a vector doubles).
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "logs/IdsLogRow.h"

namespace tarn {

class TIdsLog {
 public:
  void Append(std::vector<TIdsLogRow>& rows) {
    for (auto& r : rows) rows_.push_back(std::move(r));
    rows.clear();
  }
  // stamps: the rule stamps the rows point into; held until Clear. Few: one per rule set load.
  void Append(std::vector<TIdsLogRow>& rows,
              const std::vector<std::shared_ptr<const TRuleStamps>>& stamps) {
    for (const auto& s : stamps)
      if (s && std::find(stamps_.begin(), stamps_.end(), s) == stamps_.end()) stamps_.push_back(s);
    Append(rows);
  }
  void Clear() {
    std::deque<TIdsLogRow>().swap(rows_);
    stamps_.clear();
  }
  // The oldest n rows go (all of them when there are fewer); the deque gives their blocks back.
  void DropOldest(size_t n) {
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(std::min(n, rows_.size())));
  }
  size_t Count() const { return rows_.size(); }
  const TIdsLogRow& At(size_t i) const { return rows_[i]; }

 private:
  std::deque<TIdsLogRow> rows_;
  std::vector<std::shared_ptr<const TRuleStamps>> stamps_;
};

}  // namespace tarn
