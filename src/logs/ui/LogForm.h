// The IDS log window ("IDS Logfile"): the rule hits in arrival order, each row drawn with the
// icon and text colour of the rule's alert mode.
#pragma once

#include <QTableView>
#include <QWidget>

#include "logs/ui/IdsLogModel.h"

namespace tarn {

class TfrmLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLog(QWidget* parent = nullptr);

  TIdsLogModel& Model() { return model_; }
  QTableView* lView() const { return lView_; }

  // New hits at the end of the list; the view does not scroll to them.
  void AddIdsLog(std::vector<TIdsLogRow>& rows) { model_.AppendRows(rows); }
  // "&Clear Log": every row goes; the alert counter is not this window's.
  void ClearLog() { model_.Clear(); }

 signals:
  // A double-click on a row: the positions of the rule that fired.
  void RuleActivated(int ruleset, int rule);

 private:
  TIdsLogModel model_;
  QTableView* lView_;
};

}  // namespace tarn
