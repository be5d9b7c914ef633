// Traffic monitor window.
#include "analysis/ui/SnifferForm.h"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/ContentWidth.h"
#include "widgets/Cp1252.h"
#include "widgets/DroppingRowsView.h"
#include "widgets/FollowTail.h"
#include "widgets/Icons.h"
#include "widgets/UniformRowHeader.h"

namespace tarn {

namespace {

// The widest text of each column: a full stamp, dotted addresses with three digits in every
// part, the highest port, TTL and byte sum. The protocol column follows the names it shows.
constexpr std::array<const char*, kMonitorColumnCount> kColumnSamples = {"00.00.0000  00:00:00",
                                                                         "",
                                                                         "255.255.255.255",
                                                                         "65535",
                                                                         "255.255.255.255",
                                                                         "65535",
                                                                         "255",
                                                                         "1020",
                                                                         "1020",
                                                                         ""};

}  // namespace

TfrmSniffer::TfrmSniffer(int maxMonitorRows, QWidget* parent)
    : QWidget(parent), model_(maxMonitorRows), lView_(new TDroppingRowsView<QTableView>(this)) {
  setObjectName("frmSniffer");
  setWindowTitle("Trafficmonitor");
  setWindowIcon(Icon(TIcon::TrafficMonitor));
  lView_->setObjectName("lView");
  lView_->setVerticalHeader(new TUniformRowHeader(lView_));
  lView_->setModel(&model_);
  new TFollowTail(lView_);
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lView_->setShowGrid(false);
  lView_->setWordWrap(false);
  lView_->verticalHeader()->hide();
  lView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lView_->verticalHeader()->setDefaultSectionSize(20);
  lView_->horizontalHeader()->setHighlightSections(false);
  FitColumns();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lView_);
}

void TfrmSniffer::AddRows(std::vector<TMonitorRow>& rows) {
  const int added = static_cast<int>(rows.size());
  model_.AppendRows(rows);
  // The new rows are the last ones the list kept.
  FitProtocols(std::max(0, model_.rowCount() - added));
}

void TfrmSniffer::FitProtocols(int first) {
  // The names come from the names file, so only the rows tell how wide they are.
  int width = lView_->columnWidth(kProtocolColumn);
  const int before = width;
  for (int r = first; r < model_.rowCount(); ++r) {
    const std::string& name = model_.Row(r).Protocol;
    if (measuredProtocols_.insert(name).second)
      width = std::max(width, CellWidth(lView_, FromCp1252(name)));
  }
  if (width > before) lView_->setColumnWidth(kProtocolColumn, width);
}

void TfrmSniffer::FitColumns() {
  std::array<TColumnFit, kMonitorColumnCount> fits;
  for (size_t c = 0; c < fits.size(); ++c)
    fits[c] = {std::max(kMonitorColumnWidths[c], 0), kColumnSamples[c]};
  tarn::FitColumns(lView_, fits);
  measuredProtocols_.clear();
  FitProtocols(0);
}

void TfrmSniffer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitColumns();
}

}  // namespace tarn
