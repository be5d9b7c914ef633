// "Systemlog": the workstation's own event list (start, rule set loading, capture state, errors).
// Lives in memory only and is empty at every start.
#pragma once

#include <QWidget>

class QTreeView;

namespace tarn {

class TSysLogModel;

class TfrmSystemLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSystemLog(QWidget* parent = nullptr);

  // Appends one row stamped with the current local time. Never selects or raises; the list
  // follows it when its last row was in view (FollowTail).
  void Add(int kind, const QString& message);

  TSysLogModel* Model() const { return model_; }
  QTreeView* View() const { return lView_; }

 private:
  TSysLogModel* model_;
  QTreeView* lView_;
};

}  // namespace tarn
