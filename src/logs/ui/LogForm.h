// The IDS log window ("IDS Logfile"): the rule hits in arrival order, each row drawn with the
// icon and text colour of the rule's alert mode.
#pragma once

#include <QTableView>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_set>

#include "logs/ui/IdsLogModel.h"

namespace tarn {

class TfrmLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLog(QWidget* parent = nullptr);

  TIdsLogModel& Model() { return model_; }
  QTableView* lView() const { return lView_; }

  // New hits at the end of the list; the view does not scroll to them. The message column
  // widens to show each new message in full.
  void AddIdsLog(std::vector<TIdsLogRow>& rows);
  // "&Clear Log": every row goes; the alert counter is not this window's.
  void ClearLog();

 signals:
  // A double-click on a row: the positions of the rule that fired.
  void RuleActivated(int ruleset, int rule);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kMessageColumn = 4;
  static constexpr size_t kMeasuredLimit = 4096;

  // Columns as wide as their typical content in the current font, never below their design.
  void FitColumns();
  // Widens the message column for the rows from position first on.
  void FitMessages(size_t first);

  TIdsLogModel model_;
  QTableView* lView_;
  // Messages whose width is already taken into account; held so that no address is reused.
  std::unordered_set<std::shared_ptr<const std::string>> measured_;
};

}  // namespace tarn
