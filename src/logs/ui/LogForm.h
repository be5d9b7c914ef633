// The IDS log window ("IDS Logfile"): the rule hits in arrival order, each row drawn with the
// icon and text colour of the rule's alert mode.
#pragma once

#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "logs/ui/IdsLogModel.h"

namespace tarn {

class TFollowTail;
class TFrameDetailPane;
class TLogContextMenu;
class TLogFindBar;
class TProtocolNames;

class TfrmLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLog(QWidget* parent = nullptr);

  TIdsLogModel& Model() { return model_; }
  QTableView* lView() const { return lView_; }

  // New hits at the end of the list, which the view follows while its last row is in view
  // (FollowTail). The message column widens to show each new message in full.
  void AddIdsLog(std::vector<TIdsLogRow>& rows);
  // The same with the frames behind the rows and the rule stamps they point into.
  void AddIdsLog(std::vector<TIdsLogRow>& rows, std::vector<TAlertFrame>& frames,
                 const std::vector<std::shared_ptr<const TRuleStamps>>& stamps);
  // "&Clear Log": every row goes; the alert counter is not this window's.
  void ClearLog();
  // Under the list once rows left it for the row limit: how many, and that the file has them.
  QLabel* CappedStatus() const { return capped_; }

  // Find bar, frame pane and commands (LogFindBar, FrameDetailPane, LogContextMenu).
  TLogFindBar* FindBar() const { return findBar_; }
  TFrameDetailPane* DetailPane() const { return detail_; }
  TLogContextMenu* ContextMenu() const { return menu_; }
  void SetProtocolNames(std::shared_ptr<const TProtocolNames> names);
  // Log positions of the selected rows, in row order; of every row the list shows.
  std::vector<size_t> SelectedRows() const;
  std::vector<size_t> ShownRows() const;
  // The log position of a row of the list, also while the find bar narrows it.
  size_t LogRowOf(const QModelIndex& index) const;
  void OpenFind();
  void ShowFrameDetail(bool shown);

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
  // The list shows model (the whole log, or the find bar's narrowing); widths stay.
  void ShowModel(QAbstractItemModel* model);
  void UpdateDetail();
  void UpdateCappedStatus();

  TIdsLogModel model_;
  QTableView* lView_;
  TLogFindBar* findBar_;
  TFrameDetailPane* detail_;
  QSplitter* splitter_;
  TLogContextMenu* menu_;
  TFollowTail* tail_;
  QLabel* capped_;
  // Messages whose width is already taken into account; held so that no address is reused.
  std::unordered_set<std::shared_ptr<const std::string>> measured_;
};

}  // namespace tarn
