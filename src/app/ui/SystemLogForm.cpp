#include "app/ui/SystemLogForm.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/SysLogModel.h"
#include "widgets/FollowTail.h"
#include "widgets/Icons.h"

namespace tarn {
namespace {

// The list offers no copy to the clipboard.
class TNoCopy : public QObject {
 public:
  using QObject::QObject;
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
    s.setHeight(22);
    return s;
  }
};

}  // namespace

TfrmSystemLog::TfrmSystemLog(QWidget* parent)
    : QWidget(parent), model_(new TSysLogModel(this)), lView_(new QTreeView(this)) {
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
  lView_->installEventFilter(new TNoCopy(lView_));
  lView_->header()->setStretchLastSection(true);
  lView_->header()->setSectionsMovable(false);
  lView_->setColumnWidth(TSysLogModel::colDate, 100);
  lView_->setColumnWidth(TSysLogModel::colTime, 100);
  lView_->setColumnWidth(TSysLogModel::colMessage, 400);
  new TFollowTail(lView_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lView_);
}

void TfrmSystemLog::Add(int kind, const QString& message) {
  model_->Append(kind, QDateTime::currentDateTime(), message);
}

}  // namespace tarn
