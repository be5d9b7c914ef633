// IDS log window.
#include "logs/ui/LogForm.h"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "logs/ui/FrameDetailPane.h"
#include "logs/ui/LogContextMenu.h"
#include "logs/ui/LogFindBar.h"
#include "widgets/ContentWidth.h"
#include "widgets/Cp1252.h"
#include "widgets/DroppingRowsView.h"
#include "widgets/FollowTail.h"
#include "widgets/Icons.h"
#include "widgets/UniformRowHeader.h"

namespace tarn {

// Members are created in declaration order, and model_ comes before findBar_, which keeps a
// reference to it. tail_ must be set before ShowModel, which hands the model to it.
TfrmLog::TfrmLog(QWidget* parent)
    : QWidget(parent),
      lView_(new TDroppingRowsView<QTableView>(this)),
      findBar_(new TLogFindBar(model_, this)),
      detail_(new TFrameDetailPane(this)),
      splitter_(new QSplitter(Qt::Vertical, this)),
      capped_(new QLabel(this)) {
  setObjectName("frmLog");
  setWindowTitle("IDS Logfile");
  setWindowIcon(Icon(TIcon::IdsLog));
  lView_->setObjectName("lView");
  lView_->setVerticalHeader(new TUniformRowHeader(lView_));
  tail_ = new TFollowTail(lView_);
  // This is the first model of the view, so ShowModel restores no widths here; FitColumns below
  // sets them.
  ShowModel(&model_);
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
  layout->setSpacing(0);
  layout->addWidget(findBar_);
  splitter_->addWidget(lView_);
  splitter_->addWidget(detail_);
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 1);
  detail_->hide();
  layout->addWidget(splitter_);
  capped_->setObjectName("lblCapped");
  capped_->setTextFormat(Qt::PlainText);
  capped_->setContentsMargins(4, 2, 4, 2);
  capped_->hide();
  layout->addWidget(capped_);
  // menu_ needs the finished form, because it takes the form itself by reference.
  menu_ = new TLogContextMenu(*this);
  lView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->Menu()->popup(lView_->viewport()->mapToGlobal(at)); });
  connect(findBar_, &TLogFindBar::ModelChanged, this, &TfrmLog::ShowModel);
  // Through LogRowOf, a double-click finds the right log row while the find bar narrows the list
  // too.
  connect(lView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const TIdsLogRow& row = model_.Log().At(LogRowOf(index));
    emit RuleActivated(row.Ruleset, row.Rule);
  });
}

// Rows without frames or rule stamps go through the full overload with empty lists.
void TfrmLog::AddIdsLog(std::vector<TIdsLogRow>& rows) {
  std::vector<TAlertFrame> none;
  AddIdsLog(rows, none, {});
}

// first is where the new rows would begin if nothing left. For example, with 100 rows before, 10
// appended and 5 dropped for the limit, the new rows start at 95. If more rows left than there
// were before, measuring starts at 0.
void TfrmLog::AddIdsLog(std::vector<TIdsLogRow>& rows, std::vector<TAlertFrame>& frames,
                        const std::vector<std::shared_ptr<const TRuleStamps>>& stamps) {
  const size_t first = model_.Log().Count();
  const uint64_t dropped = model_.DroppedRows();
  model_.AppendRows(rows, frames, stamps);
  // Rows that left for the limit moved the first new row up by as many.
  const uint64_t left = model_.DroppedRows() - dropped;
  FitMessages(left >= first ? 0 : first - static_cast<size_t>(left));
  // The status text changes only when this call pushed rows out.
  if (left > 0) UpdateCappedStatus();
}

// The label stays hidden while no row has left for the limit.
void TfrmLog::UpdateCappedStatus() {
  const uint64_t dropped = model_.DroppedRows();
  capped_->setVisible(dropped > 0);
  if (dropped == 0) return;
  capped_->setText(QString("The list keeps the newest %1 rows: %2 older rows have left it. The IDS "
                           "log file, when on in Log preferences, keeps every row.")
                       .arg(model_.MaxRows())
                       .arg(dropped));
}

// Emptying measured_ releases the held messages. The pane and the status are then refreshed from
// the now empty log.
void TfrmLog::ClearLog() {
  model_.Clear();
  measured_.clear();
  UpdateDetail();
  UpdateCappedStatus();
}

void TfrmLog::SetProtocolNames(std::shared_ptr<const TProtocolNames> names) {
  detail_->SetProtocolNames(std::move(names));
}

// An index of the find bar's proxy is mapped back to its source row. An index of the whole log is
// already a log position.
size_t TfrmLog::LogRowOf(const QModelIndex& index) const {
  const TIdsLogFilter* filter = findBar_->Filter();
  if (filter && index.model() == filter)
    return static_cast<size_t>(filter->mapToSource(index).row());
  return static_cast<size_t>(index.row());
}

// selectedRows yields one index per fully selected row, and sorting puts them in log order
// whatever order they were picked in.
std::vector<size_t> TfrmLog::SelectedRows() const {
  std::vector<size_t> rows;
  if (!lView_->selectionModel()) return rows;
  for (const QModelIndex& index : lView_->selectionModel()->selectedRows())
    rows.push_back(LogRowOf(index));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// This follows the model the view currently shows, so while the find bar is open only matching
// rows are listed.
std::vector<size_t> TfrmLog::ShownRows() const {
  std::vector<size_t> rows;
  const QAbstractItemModel* shown = lView_->model();
  const int count = shown ? shown->rowCount() : 0;
  rows.reserve(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) rows.push_back(LogRowOf(shown->index(r, 0)));
  return rows;
}

void TfrmLog::OpenFind() {
  findBar_->Open();
}

// The details action is checked only when its state differs, so it stays in step with the pane.
void TfrmLog::ShowFrameDetail(bool shown) {
  detail_->setVisible(shown);
  if (menu_->DetailsAction()->isChecked() != shown) menu_->DetailsAction()->setChecked(shown);
  UpdateDetail();
}

// Showing the same model again returns early, which avoids a second connection. Widths are saved
// before the switch and put back afterwards, except for the very first model. The view gets a new
// selection model, so currentRowChanged is connected again each time.
void TfrmLog::ShowModel(QAbstractItemModel* model) {
  if (lView_->model() == model) return;
  std::array<int, kIdsLogColumnCount> widths{};
  for (int c = 0; c < kIdsLogColumnCount; ++c)
    widths[static_cast<size_t>(c)] = lView_->columnWidth(c);
  const bool keep = lView_->model() != nullptr;
  tail_->SetModel(model);
  if (keep)
    for (int c = 0; c < kIdsLogColumnCount; ++c)
      lView_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  connect(lView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TfrmLog::UpdateDetail);
  UpdateDetail();
}

// Works only while the pane is visible. A missing current row, or one past the end of the log,
// empties the pane.
void TfrmLog::UpdateDetail() {
  if (!detail_->isVisible()) return;
  const QModelIndex current = lView_->currentIndex();
  if (!current.isValid() || LogRowOf(current) >= model_.Log().Count()) {
    detail_->ShowRow(nullptr, nullptr);
    return;
  }
  const TIdsLogRow& row = model_.Log().At(LogRowOf(current));
  detail_->ShowRow(&row, model_.Frames().Find(row.FrameId));
}

// The column only ever widens, and each shared message string is measured only once. Past
// kMeasuredLimit the set is emptied, so later messages are measured again; that only repeats work,
// because the width never shrinks.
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
  // The third value is true only for column 0, the date column drawn after its icon.
  for (size_t c = 0; c < fits.size(); ++c) fits[c] = {kIdsLogWidths[c], samples[c], c == 0};
  tarn::FitColumns(lView_, fits);
  // The measured set is emptied so that, in the new font, every message in the log is measured
  // again from row 0.
  measured_.clear();
  FitMessages(0);
}

void TfrmLog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A font change makes all column widths fit the new font.
  if (event->type() == QEvent::FontChange) FitColumns();
}

}  // namespace tarn
