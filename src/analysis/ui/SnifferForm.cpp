// Traffic monitor window.
#include "analysis/ui/SnifferForm.h"
#include "widgets/ShellIcons.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace tarn {

TfrmSniffer::TfrmSniffer(int maxMonitorRows, QWidget* parent)
    : QWidget(parent), model_(maxMonitorRows), lView_(new QTableView(this)) {
  setObjectName("frmSniffer");
  setWindowTitle("Trafficmonitor");
  setWindowIcon(ShellIcon(TShellIcon::TrafficMonitor));
  lView_->setObjectName("lView");
  lView_->setModel(&model_);
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lView_->setShowGrid(false);
  lView_->setWordWrap(false);
  lView_->verticalHeader()->hide();
  lView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lView_->verticalHeader()->setDefaultSectionSize(20);
  lView_->horizontalHeader()->setHighlightSections(false);
  lView_->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < kMonitorColumnCount; ++c) {
    const int width = kMonitorColumnWidths[static_cast<size_t>(c)];
    if (width > 0) lView_->setColumnWidth(c, width);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lView_);
}

}  // namespace tarn
