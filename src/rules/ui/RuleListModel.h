// The rule list of the rule set editor as a table model: row i is rule i of the set, in twelve
// columns, with the list's colours (even rows grey, "0" cells silver, the segments green).
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <optional>
#include <string>

#include "analysis/DetectionMode.h"
#include "rules/AIds.h"

namespace tarn {

class TProtocolNames;

inline constexpr int kRuleListColumnCount = 12;
inline constexpr std::array<const char*, kRuleListColumnCount> kRuleListCaptions = {
    "(SID)",   "Protocol", "Source", "Port", "Dest", "Port",
    "Message", "Content",  "TTL",    "SEQ",  "ACK",  "Classtype"};
// The columns without a width of their own take the list's default of 50 pixels.
inline constexpr std::array<int, kRuleListColumnCount> kRuleListWidths = {
    80, 50, 80, 80, 80, 80, 120, 120, 50, 50, 50, 120};

class TRuleListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kSourceColumn = 2;
  static constexpr int kDestColumn = 4;

  // set: the rules shown; names: the protocol names, null for plain numbers. Both must outlive
  // the model.
  TRuleListModel(const TIdsRuleset& set, const TProtocolNames* names, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The set changed: every row is built again from it.
  void Refill();
  // The text of a cell, as the list shows it.
  QString CellText(const TIdsRule& rule, int column) const;

  // The INTERNAL prefix that rules wanting an internal or external address are judged with;
  // nullopt (the start) judges them without it.
  void SetInternalNetwork(std::optional<std::string> prefix);
  // The detection mode the rules are judged in (classic at the start).
  void SetDetectionMode(TDetectionMode mode);
  // Rules of the set that can never match: their rows are grey italics, with the reason as
  // their tool tip.
  int DeadRuleCount() const;

 private:
  const TIdsRuleset& set_;
  const TProtocolNames* names_;
  int rows_ = 0;
  TDetectionMode mode_ = TDetectionMode::Classic;
  std::optional<std::string>
      internalNetwork_;  // the rows the view knows of, so that a changed set never reads past them
};

// "ANY", "EXTERNAL" or "INTERNAL"; any other value reads as "ANY".
QString SegmentText(uint8_t segment);

}  // namespace tarn
