#include "widgets/FileDialogColumns.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace tarn {

namespace {

// The file system model's column of names.
constexpr int kName = 0;

class TFileDialogColumns : public QObject {
 public:
  TFileDialogColumns(QFileDialog* dialog, QTreeView* view)
      : QObject(dialog), dialog_(dialog), view_(view) {
    // The detail view shows with the dialog, or later when the user switches to it.
    view->installEventFilter(this);
    watched_ = view;
  }

  // After the event loop has laid out what just arrived.
  void FitSoon() {
    QTimer::singleShot(0, this, [this] { Fit(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Compared as a plain object: events also come while the view is being destroyed, when it is
    // no longer a tree view.
    if (watched == watched_ && event->type() == QEvent::Show) FitSoon();
    return false;
  }

 private:
  void Fit() {
    if (!view_) return;
    QHeaderView* header = view_->header();
    for (int c = 0; c < header->count(); ++c)
      if (!header->isSectionHidden(c)) view_->resizeColumnToContents(c);
    const QScreen* screen = dialog_->screen();
    if (!view_->isVisible() || !screen) return;
    // Everything of the dialog's width but the columns: frame, side bar, scroll bar.
    const int around = dialog_->frameGeometry().width() - view_->viewport()->width();
    const int screenWidth = screen->availableGeometry().width();
    // A long file name takes only the room that the other columns leave on the screen.
    const int room = screenWidth - around - (header->length() - header->sectionSize(kName));
    if (header->sectionSize(kName) > room)
      header->resizeSection(kName, std::max(room, header->sectionSizeHint(kName)));
    const int missing = header->length() - view_->viewport()->width();
    const int frame = dialog_->frameGeometry().width() - dialog_->width();
    const int width = std::min(dialog_->width() + missing, screenWidth - frame);
    if (width > dialog_->width()) dialog_->resize(width, dialog_->height());
  }

  QFileDialog* dialog_;
  QPointer<QTreeView> view_;
  const QObject* watched_ = nullptr;
};

}  // namespace

void FitFileDialogColumns(QFileDialog* dialog) {
  auto* view = dialog->findChild<QTreeView*>();
  auto* files = dialog->findChild<QFileSystemModel*>();
  if (!view || !files) return;
  auto* fit = new TFileDialogColumns(dialog, view);
  QObject::connect(files, &QFileSystemModel::directoryLoaded, fit,
                   [fit](const QString&) { fit->FitSoon(); });
}

}  // namespace tarn
