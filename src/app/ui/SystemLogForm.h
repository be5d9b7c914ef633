// "Systemlog": the workstation's own event list (start, rule set loading, capture state, errors).
// Lives in memory only and is empty at every start. It keeps the newest rows (TSysLogModel's
// limit); once older ones went, a line under the list counts them.
#pragma once

#include <QWidget>

#include "app/ui/SysLogModel.h"

class QLabel;
class QTreeView;

namespace tarn {

class TfrmSystemLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSystemLog(int maxRows = kSysLogMaxRows, QWidget* parent = nullptr);

  // Appends one row stamped with the current local time. Never selects or raises; the list
  // follows it when its last row was in view (FollowTail).
  void Add(int kind, const QString& message);

  TSysLogModel* Model() const { return model_; }
  QTreeView* View() const { return lView_; }
  // Hidden while no row was dropped.
  QLabel* DroppedLabel() const { return lblDropped_; }

 private:
  void ShowDropped();

  TSysLogModel* model_;
  QTreeView* lView_;
  QLabel* lblDropped_;
};

}  // namespace tarn
