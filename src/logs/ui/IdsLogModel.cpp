// Table model of the IDS log: texts, icon and colour of a row by its alert mode.
#include "logs/ui/IdsLogModel.h"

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
  const int first = static_cast<int>(log_.Count());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  log_.Append(rows, stamps);
  endInsertRows();
}

void TIdsLogModel::Clear() {
  frames_.Clear();
  if (log_.Count() == 0) return;
  beginResetModel();
  log_.Clear();
  endResetModel();
}

}  // namespace tarn
