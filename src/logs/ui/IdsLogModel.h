// The IDS log as a table model: a view over the compact rows, with the texts built only when a
// cell is drawn. New rows arrive in batches, one insertion per batch.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <vector>

#include "base/Settings.h"
#include "logs/AlertFrameStore.h"
#include "logs/IdsLog.h"

namespace tarn {

inline constexpr int kIdsLogColumnCount = 7;
inline constexpr std::array<const char*, kIdsLogColumnCount> kIdsLogCaptions = {
    "Date", "Time", "Source IP", "Destination IP", "Message", "Ruleset", "Rule"};
inline constexpr std::array<int, kIdsLogColumnCount> kIdsLogWidths = {80,  80, 120, 120,
                                                                      200, 50, 50};

class TIdsLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Appends the rows at the end, in their order; `rows` is left empty.
  void AppendRows(std::vector<TIdsLogRow>& rows);
  // The same, with the frames behind the rows (into the frame store; `frames` is left empty)
  // and the rule stamps the rows point into.
  void AppendRows(std::vector<TIdsLogRow>& rows, std::vector<TAlertFrame>& frames,
                  const std::vector<std::shared_ptr<const TRuleStamps>>& stamps);
  void Clear();
  // The most rows kept; 0 keeps every row. When a batch would pass it, the oldest rows go in one
  // block that leaves a sixteenth of the limit free, so that rows leave the list only every so
  // often, and the frames that only they pointed at leave the frame store. Shrinking trims at
  // the next batch.
  void SetMaxRows(uint64_t maxRows) { maxRows_ = maxRows; }
  uint64_t MaxRows() const { return maxRows_; }
  // Rows that left for the limit since the last Clear.
  uint64_t DroppedRows() const { return droppedRows_; }
  const TIdsLog& Log() const { return log_; }
  TAlertFrameStore& Frames() { return frames_; }
  const TAlertFrameStore& Frames() const { return frames_; }

 private:
  // Makes room for incoming more rows under the limit: the oldest of the log and of the batch.
  void MakeRoom(std::vector<TIdsLogRow>& rows);
  // The frames before the first remaining row's frame go.
  void DropUnreferencedFrames(const std::vector<TIdsLogRow>& incoming);

  TIdsLog log_;
  TAlertFrameStore frames_;
  uint64_t maxRows_ = kDefaultMaxLogRows;
  uint64_t droppedRows_ = 0;
};

}  // namespace tarn
