/*
 * Presents a rule set as a twelve-column table whose rows are read straight from the set it refers
 * to, so the model holds no copy of the rules. The row count is kept apart in rows_ and changes
 * only in Refill, between the reset notifications, so a view never asks for more rows than it was
 * told of. Font, colour and tool tip come from judging each rule with CheckRule under the internal
 * network prefix and detection mode set on the model. Changing either of these repaints every
 * cell.
 */
#include "rules/ui/RuleListModel.h"

#include <QColor>
#include <QFont>

#include "analysis/ProtocolNames.h"
#include "analysis/RuleViability.h"
#include "widgets/Cp1252.h"
#include "widgets/PlainToolTip.h"

namespace tarn {

QString SegmentText(uint8_t segment) {
  switch (segment) {
    case segExternal:
      return QStringLiteral("EXTERNAL");
    case segInternal:
      return QStringLiteral("INTERNAL");
    default:
      return QStringLiteral("ANY");
  }
}

TRuleListModel::TRuleListModel(const TIdsRuleset& set, const TProtocolNames* names, QObject* parent)
    : QAbstractTableModel(parent), set_(set), names_(names), rows_(set.Rules.Count()) {}

int TRuleListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TRuleListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kRuleListColumnCount;
}

QString TRuleListModel::CellText(const TIdsRule& rule, int column) const {
  switch (column) {
    case 0:
      return QString::number(rule.Sid);
    case 1:
      // Without a name table the protocol shows as its number.
      return names_ ? FromCp1252(names_->NameOf(rule.Protocol)) : QString::number(rule.Protocol);
    case 2:
      return SegmentText(rule.Source);
    case 3:
      return FromCp1252(
          FormatPortText(rule.SourcePortmode, rule.SourcePortFrom, rule.SourcePortEnd));
    case 4:
      return SegmentText(rule.Dest);
    case 5:
      return FromCp1252(FormatPortText(rule.DestPortmode, rule.DestPortFrom, rule.DestPortEnd));
    case 6:
      return FromCp1252(rule.Msg);
    case 7:
      return FromCp1252(rule.Content);
    case 8:
      return QString::number(rule.TTL);
    case 9:
      return QString::number(rule.Seq);
    case 10:
      return QString::number(rule.Ack);
    case 11:
      return FromCp1252(rule.Classtype);
    default:
      return {};
  }
}

QVariant TRuleListModel::data(const QModelIndex& index, int role) const {
  // Both bounds are checked because the set can shrink before Refill is called; a row past either
  // one yields nothing.
  if (!index.isValid() || index.row() >= rows_ || index.row() >= set_.Rules.Count()) return {};
  const TIdsRule& rule = set_.Rules.At(index.row());
  // These three roles judge the rule first. A dead rule's grey italics return here, before the
  // column colours below, so they win over them.
  if (role == Qt::FontRole || role == Qt::ForegroundRole || role == Qt::ToolTipRole) {
    const TViability verdict = CheckRule(rule, internalNetwork_, mode_);
    // A rule that is not Live gets its reason as the tool tip even when it is not dead, and then
    // keeps the normal colours.
    if (role == Qt::ToolTipRole && verdict != TViability::Live)
      return PlainToolTip(QString::fromLatin1(ViabilityReason(verdict, mode_)));
    if (IsDead(verdict)) {
      if (role == Qt::ForegroundRole) return QColor(128, 128, 128);
      if (role == Qt::FontRole) {
        QFont font;
        font.setItalic(true);
        return font;
      }
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return CellText(rule, index.column());
    case Qt::BackgroundRole:
      // Rows 0, 2, 4 and so on are grey; odd rows keep the view's own background.
      if (index.row() % 2 == 0) return QColor(210, 210, 210);
      return {};
    case Qt::ForegroundRole:
      if (index.column() == kSourceColumn || index.column() == kDestColumn)
        return QColor(0, 128, 0);
      // A cell whose shown text is exactly "0", such as a TTL of 0, is silver.
      if (CellText(rule, index.column()) == QLatin1String("0")) return QColor(192, 192, 192);
      return {};
    default:
      return {};
  }
}

QVariant TRuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kRuleListColumnCount)
    return QString::fromLatin1(kRuleListCaptions[static_cast<size_t>(section)]);
  return {};
}

void TRuleListModel::SetInternalNetwork(std::optional<std::string> prefix) {
  internalNetwork_ = std::move(prefix);
  // Sent only when there are rows, since index(-1, ...) would be invalid. Every cell is included
  // because any role of any row can change with the verdict.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kRuleListColumnCount - 1));
}

void TRuleListModel::SetDetectionMode(TDetectionMode mode) {
  mode_ = mode;
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kRuleListColumnCount - 1));
}

int TRuleListModel::DeadRuleCount() const {
  int n = 0;
  for (const TIdsRule& rule : set_.Rules)
    n += IsDead(CheckRule(rule, internalNetwork_, mode_)) ? 1 : 0;
  return n;
}

void TRuleListModel::Refill() {
  beginResetModel();
  rows_ = set_.Rules.Count();
  endResetModel();
}

}  // namespace tarn
