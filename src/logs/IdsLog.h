// The rows of the IDS log in arrival order. A deque, so that a log of millions of rows grows
// without ever moving the rows already held (no pause of the window while a vector doubles).
#pragma once

#include <deque>
#include <vector>

#include "logs/IdsLogRow.h"

namespace tarn {

class TIdsLog {
 public:
  void Append(std::vector<TIdsLogRow>& rows) {
    for (auto& r : rows) rows_.push_back(std::move(r));
    rows.clear();
  }
  void Clear() { std::deque<TIdsLogRow>().swap(rows_); }
  size_t Count() const { return rows_.size(); }
  const TIdsLogRow& At(size_t i) const { return rows_[i]; }

 private:
  std::deque<TIdsLogRow> rows_;
};

}  // namespace tarn
