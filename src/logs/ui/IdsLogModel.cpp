// Table model of the IDS log: texts, icon and colour of a row by its alert mode.
#include "logs/ui/IdsLogModel.h"

#include <algorithm>

#include "base/LongRunHeap.h"
#include "logs/FrameDetail.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"
#include "widgets/PlainToolTip.h"

namespace tarn {

int TIdsLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(log_.Count());
}

int TIdsLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kIdsLogColumnCount;
}

QVariant TIdsLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= log_.Count()) return {};
  const TIdsLogRow& row = log_.At(static_cast<size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return FromCp1252(row.DateText());
        case 1:
          return FromCp1252(row.TimeText());
        case 2:
          return FromCp1252(row.SourceText());
        case 3:
          return FromCp1252(row.DestText());
        case 4:
          return FromCp1252(row.MsgText());
        case 5:
          return QString::number(row.Ruleset);
        case 6:
          return QString::number(row.Rule);
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == 0) {
        const QPixmap icon = AlertPixmap(row.AlertMode);
        if (!icon.isNull()) return icon;
      }
      return {};
    case Qt::ToolTipRole:
      // Built on demand from the row's stamp: nothing per row beyond the pointer.
      return PlainToolTip(FromCp1252(RuleDescription(row)));
    case Qt::ForegroundRole: {
      const QColor colour = AlertTextColour(row.AlertMode);
      if (colour.isValid()) return colour;
      return {};
    }
    default:
      return {};
  }
}

QVariant TIdsLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kIdsLogColumnCount)
    return QString(kIdsLogCaptions[static_cast<size_t>(section)]);
  return {};
}

void TIdsLogModel::AppendRows(std::vector<TIdsLogRow>& rows) {
  std::vector<TAlertFrame> none;
  AppendRows(rows, none, {});
}

void TIdsLogModel::AppendRows(std::vector<TIdsLogRow>& rows, std::vector<TAlertFrame>& frames,
                              const std::vector<std::shared_ptr<const TRuleStamps>>& stamps) {
  for (TAlertFrame& f : frames) frames_.Add(std::move(f));
  frames.clear();
  if (rows.empty()) return;
  MakeRoom(rows);
  if (rows.empty()) return;
  const int first = static_cast<int>(log_.Count());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  log_.Append(rows, stamps);
  endInsertRows();
}

void TIdsLogModel::MakeRoom(std::vector<TIdsLogRow>& rows) {
  const uint64_t total = log_.Count() + rows.size();
  if (maxRows_ == 0 || total <= maxRows_) return;
  const uint64_t drop = std::min(total, total - maxRows_ + maxRows_ / 16);
  const auto fromLog = static_cast<size_t>(std::min<uint64_t>(drop, log_.Count()));
  if (fromLog > 0) {
    beginRemoveRows({}, 0, static_cast<int>(fromLog) - 1);
    log_.DropOldest(fromLog);
    endRemoveRows();
  }
  // Rows of the batch that would leave at once are never inserted.
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(drop - fromLog));
  droppedRows_ += drop;
  DropUnreferencedFrames(rows);
  // A sixteenth of a full list, and frames with it: worth handing back at once.
  ReturnFreeMemory();
}

void TIdsLogModel::DropUnreferencedFrames(const std::vector<TIdsLogRow>& incoming) {
  if (frames_.Count() == 0) return;
  // Frame ids rise with the rows: the first row that has a frame names the oldest one needed.
  for (size_t i = 0; i < log_.Count(); ++i) {
    if (log_.At(i).FrameId != 0) {
      frames_.DropBefore(log_.At(i).FrameId);
      return;
    }
  }
  for (const TIdsLogRow& row : incoming) {
    if (row.FrameId != 0) {
      frames_.DropBefore(row.FrameId);
      return;
    }
  }
  frames_.Clear();
}

void TIdsLogModel::Clear() {
  droppedRows_ = 0;
  frames_.Clear();
  if (log_.Count() == 0) return;
  beginResetModel();
  log_.Clear();
  endResetModel();
}

}  // namespace tarn
