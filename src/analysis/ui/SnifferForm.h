// The traffic monitor window ("Trafficmonitor"): the latest captured frames, newest at the
// bottom, never more than MaxMonitorRows of them. The display filter that narrows it sits on the
// main window's "Filter" tool bar (TFilterBar).
#pragma once

#include <QTableView>
#include <QWidget>

#include "analysis/CaptureControl.h"
#include "analysis/ui/MonitorModel.h"

namespace tarn {

class TfrmSniffer : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSniffer(int maxMonitorRows = kMaxMonitorRows, QWidget* parent = nullptr);

  TMonitorModel& Model() { return model_; }
  QTableView* lView() const { return lView_; }

  // Rows the capture worker produced by ShowInMonitor, oldest first.
  void AddRows(std::vector<TMonitorRow>& rows) { model_.AppendRows(rows); }

 private:
  TMonitorModel model_;
  QTableView* lView_;
};

}  // namespace tarn
