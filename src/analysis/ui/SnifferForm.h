// The traffic monitor window ("Trafficmonitor"): the latest captured frames, newest at the
// bottom, never more than MaxMonitorRows of them. The display filter that narrows it sits on the
// main window's "Filter" tool bar (TFilterBar).
#pragma once

#include <QTableView>
#include <QWidget>
#include <string>
#include <unordered_set>

#include "analysis/ui/MonitorModel.h"
#include "pipeline/CaptureControl.h"

namespace tarn {

class TfrmSniffer : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSniffer(int maxMonitorRows = kMaxMonitorRows, QWidget* parent = nullptr);

  TMonitorModel& Model() { return model_; }
  QTableView* lView() const { return lView_; }

  // Rows the capture worker produced by ShowInMonitor, oldest first.
  void AddRows(std::vector<TMonitorRow>& rows);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kProtocolColumn = 1;

  // Columns as wide as their typical content in the current font, never below their design.
  void FitColumns();
  // Widens the protocol column for the names the rows from `first` on show; each name is
  // measured once.
  void FitProtocols(int first);

  TMonitorModel model_;
  std::unordered_set<std::string> measuredProtocols_;
  QTableView* lView_;
};

}  // namespace tarn
