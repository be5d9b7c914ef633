// The IDS log as a table model: a view over the compact rows, with the texts built only when a
// cell is drawn. New rows arrive in batches, one insertion per batch.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <vector>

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
  const TIdsLog& Log() const { return log_; }
  TAlertFrameStore& Frames() { return frames_; }
  const TAlertFrameStore& Frames() const { return frames_; }

 private:
  TIdsLog log_;
  TAlertFrameStore frames_;
};

}  // namespace tarn
