// IDS log window.
#include "logs/ui/LogForm.h"
#include "widgets/ShellIcons.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace tarn {

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent), lView_(new QTableView(this)) {
  setObjectName("frmLog");
  setWindowTitle("IDS Logfile");
  setWindowIcon(ShellIcon(TShellIcon::IdsLog));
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
  for (int c = 0; c < kIdsLogColumnCount; ++c)
    lView_->setColumnWidth(c, kIdsLogWidths[static_cast<size_t>(c)]);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lView_);
  connect(lView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const TIdsLogRow& row = model_.Log().At(static_cast<size_t>(index.row()));
    emit RuleActivated(row.Ruleset, row.Rule);
  });
}

}  // namespace tarn
