// The statistics window ("Statistics"): frames, alerts and dropped frames per second over the
// last 10 minutes of a capture (the whole file for an opened capture file), the rules with the
// most hits as bars with their table, the source and destination addresses with the most alerts
// (internal ones marked) and the protocol mix. It shows what capture control reads from the
// worker's counts once a second; it never reads them itself. The charts save as PNG and the
// tables as CSV.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "analysis/ui/StatisticsTableModel.h"
#include "pipeline/TrafficStatistics.h"

class QAction;
class QTableView;

class QChartView;
class QChart;
class QLineSeries;
class QBarSet;
class QBarCategoryAxis;
class QPieSeries;
class QValueAxis;
class QDateTimeAxis;

namespace tarn {

class TProtocolNames;

class TfrmStatistics : public QWidget {
  Q_OBJECT
 public:
  // The seconds of drops kept for the time chart: those of the live window.
  static constexpr size_t kDropSeconds = TTrafficStatistics::kWindowSeconds;

  explicit TfrmStatistics(std::shared_ptr<const TProtocolNames> names, QWidget* parent = nullptr);
  ~TfrmStatistics() override;

  // The figures as they stand; internalNetwork marks the internal addresses.
  void ShowCounts(const TTrafficCounts& counts, const std::string& internalNetwork);
  // Frames the kernel or the adapter dropped in a second of the local clock.
  void AddDropped(int64_t second, uint64_t frames);
  // A new capture: no drops yet.
  void ClearDropped();

  TStatisticsTableModel& RulesModel() { return rules_; }
  TStatisticsTableModel& SourcesModel() { return sources_; }
  TStatisticsTableModel& DestsModel() { return dests_; }
  TStatisticsTableModel& ProtocolsModel() { return protocols_; }
  TStatisticsTableModel& SecondsModel() { return seconds_; }
  QTableView* RulesView() const { return rulesView_; }
  QChartView* TimeChart() const { return timeView_; }
  // The points of the time chart's series: frames/s, alerts/s, dropped/s.
  QList<QPointF> Points(int series) const;

  // Writes the charts side by side into one PNG image. Throws EInOutError when it cannot.
  void SaveChartsPng(const QString& path);
  // Writes each table into its own CSV file: path's name with "-rules", "-sources",
  // "-destinations", "-protocols" and "-seconds" before its extension. Returns the files written;
  // throws EInOutError when one cannot be written.
  QStringList SaveTablesCsv(const QString& path);

 signals:
  // A row of the rules table was double-clicked: the rule at these positions.
  void RuleActivated(int set, int rule);

 private:
  void ShowSeries(const TSecondSeries& series);
  void AskChartsPng();
  void AskTablesCsv();

  std::shared_ptr<const TProtocolNames> names_;
  TStatisticsTableModel rules_;
  TStatisticsTableModel sources_;
  TStatisticsTableModel dests_;
  TStatisticsTableModel protocols_;
  TStatisticsTableModel seconds_;
  std::deque<std::pair<int64_t, uint64_t>> dropped_;  // by second, oldest first

  QTableView* rulesView_ = nullptr;
  QChartView* timeView_ = nullptr;
  QChartView* rulesChartView_ = nullptr;
  QChartView* protocolView_ = nullptr;
  QLineSeries* framesLine_ = nullptr;
  QLineSeries* alertsLine_ = nullptr;
  QLineSeries* droppedLine_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QValueAxis* framesAxis_ = nullptr;
  QValueAxis* alertsAxis_ = nullptr;
  QBarSet* hits_ = nullptr;
  QBarCategoryAxis* rankAxis_ = nullptr;
  QValueAxis* hitsAxis_ = nullptr;
  QPieSeries* pie_ = nullptr;
};

}  // namespace tarn
