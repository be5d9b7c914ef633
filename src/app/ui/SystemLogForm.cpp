/*
 * Builds the system log window: a tree view that shows TSysLogModel as a flat, read-only,
 * single-selection table with equal rows, and a wrapped label under it that stays hidden until the
 * model first removes rows. Add stamps each message with the current local time and hands it to
 * the model. Each block that the model drops refreshes the label's count.
 */
#include "app/ui/SystemLogForm.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "widgets/DroppingRowsView.h"
#include "widgets/FollowTail.h"
#include "widgets/Icons.h"

namespace tarn {
namespace {

// The list offers no copy to the clipboard.
class TNoCopy : public QObject {
 public:
  using QObject::QObject;
  // Returns true, which swallows the event, only for a key press or shortcut override that matches
  // the platform's copy keys; every other event passes on.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    return static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy);
  }
};

class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Every row gets the same height, which setUniformRowHeights relies on.
    s.setHeight(22);
    return s;
  }
};

}  // namespace

TfrmSystemLog::TfrmSystemLog(int maxRows, QWidget* parent)
    : QWidget(parent),
      model_(new TSysLogModel(maxRows, this)),
      lView_(new TDroppingRowsView<QTreeView>(this)),
      lblDropped_(new QLabel(this)) {
  setObjectName(QStringLiteral("frmSystemLog"));
  setWindowTitle(QStringLiteral("Systemlog"));
  setWindowIcon(Icon(TIcon::SystemLog));
  resize(695, 480);

  lView_->setObjectName(QStringLiteral("lView"));
  lView_->setModel(model_);
  lView_->setRootIsDecorated(false);
  lView_->setItemsExpandable(false);
  lView_->setUniformRowHeights(true);
  lView_->setItemDelegate(new TRowHeightDelegate(lView_));
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setSelectionMode(QAbstractItemView::SingleSelection);
  lView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lView_->setSortingEnabled(false);
  lView_->setFrameShape(QFrame::NoFrame);
  lView_->setIconSize(QSize(16, 16));
  lView_->setAlternatingRowColors(true);
  // The filter is parented to the view, so it is deleted with the view.
  lView_->installEventFilter(new TNoCopy(lView_));
  lView_->header()->setStretchLastSection(true);
  lView_->header()->setSectionsMovable(false);
  lView_->setColumnWidth(TSysLogModel::colDate, 100);
  lView_->setColumnWidth(TSysLogModel::colTime, 100);
  lView_->setColumnWidth(TSysLogModel::colMessage, 400);
  new TFollowTail(lView_);

  lblDropped_->setObjectName(QStringLiteral("lblDropped"));
  lblDropped_->setTextFormat(Qt::PlainText);
  lblDropped_->setWordWrap(true);  // a narrow tiled window still shows all of it
  lblDropped_->setContentsMargins(4, 2, 4, 2);
  lblDropped_->hide();
  // Only Append's block drop removes rows, so the label first appears with the first dropped block
  // and its count is refreshed on each later drop.
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &TfrmSystemLog::ShowDropped);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lView_);
  layout->addWidget(lblDropped_);
}

// Example: with the default 10000 rows, the first drop fills in 10000 and 625; the next drop makes
// the count 1250.
void TfrmSystemLog::ShowDropped() {
  // The standard log file receives capture control's rows only (CaptureLogFiles: start, pause,
  // stop, a failed start, the adapter's failure, frames dropped), and only while one is chosen:
  // the text promises no more than that.
  lblDropped_->setText(QStringLiteral("The list keeps the newest %1 rows: %2 older rows have left "
                                      "it. The standard log file, when on in Log preferences, "
                                      "keeps capture start, pause and stop with their errors.")
                           .arg(model_->MaxRows())
                           .arg(model_->Dropped()));
  lblDropped_->show();
}

void TfrmSystemLog::Add(int kind, const QString& message) {
  // The time is taken at the call, not when the row is drawn.
  model_->Append(kind, QDateTime::currentDateTime(), message);
}

}  // namespace tarn
