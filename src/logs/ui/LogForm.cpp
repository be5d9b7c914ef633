// IDS log window.
#include "logs/ui/LogForm.h"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/ContentWidth.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"

namespace tarn {

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent), lView_(new QTableView(this)) {
  setObjectName("frmLog");
  setWindowTitle("IDS Logfile");
  setWindowIcon(Icon(TIcon::IdsLog));
  lView_->setObjectName("lView");
  lView_->setModel(&model_);
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setSelectionMode(QAbstractItemView::SingleSelection);
  lView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lView_->setShowGrid(false);
  lView_->setWordWrap(false);
  lView_->setIconSize(QSize(16, 16));
  lView_->verticalHeader()->hide();
  lView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lView_->verticalHeader()->setDefaultSectionSize(22);
  lView_->horizontalHeader()->setHighlightSections(false);
  FitColumns();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lView_);
  connect(lView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const TIdsLogRow& row = model_.Log().At(static_cast<size_t>(index.row()));
    emit RuleActivated(row.Ruleset, row.Rule);
  });
}

void TfrmLog::AddIdsLog(std::vector<TIdsLogRow>& rows) {
  const size_t first = model_.Log().Count();
  model_.AppendRows(rows);
  FitMessages(first);
}

void TfrmLog::ClearLog() {
  model_.Clear();
  measured_.clear();
}

void TfrmLog::FitMessages(size_t first) {
  // Hits of one rule share its message string, so each text is measured once.
  if (measured_.size() > kMeasuredLimit) measured_.clear();
  const TIdsLog& log = model_.Log();
  int width = lView_->columnWidth(kMessageColumn);
  const int before = width;
  for (size_t i = first; i < log.Count(); ++i) {
    const auto& msg = log.At(i).Msg;
    if (msg && measured_.insert(msg).second)
      width = std::max(width, CellWidth(lView_, FromCp1252(*msg)));
  }
  if (width > before) lView_->setColumnWidth(kMessageColumn, width);
}

void TfrmLog::FitColumns() {
  // A date after its icon, a time, dotted addresses with three digits in every part; the
  // message column then follows the messages shown.
  const QString samples[kIdsLogColumnCount] = {
      "00.00.0000", "00:00:00", "255.255.255.255", "255.255.255.255", "", "", ""};
  std::array<TColumnFit, kIdsLogColumnCount> fits;
  for (size_t c = 0; c < fits.size(); ++c) fits[c] = {kIdsLogWidths[c], samples[c], c == 0};
  tarn::FitColumns(lView_, fits);
  measured_.clear();
  FitMessages(0);
}

void TfrmLog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitColumns();
}

}  // namespace tarn
