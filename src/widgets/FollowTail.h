// Lists that grow at the bottom follow their newest rows the way terminals and packet viewers
// do: while the last row is in view, it stays in view as rows arrive and as the window changes
// size; once the user has scrolled up, the list stays where they put it, also when a list that
// keeps only its newest rows drops old ones above. A selected row that the user sees is never
// pushed out of view by arriving rows: the list follows only until that row reaches the top.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemModel;
class QAbstractItemView;

namespace tarn {

class TFollowTail : public QObject {
  Q_OBJECT
 public:
  // Follows the model the view shows now; a child of the view.
  explicit TFollowTail(QAbstractItemView* view);

  // Gives the view another model and follows that one; the end stays in view if it was.
  void SetModel(QAbstractItemModel* model);

  // Whether the last row is in view (so also for an empty list).
  bool AtEnd() const;

 private:
  void Watch(QAbstractItemModel* model);
  void BeforeInsert();
  void AfterInsert();
  void BeforeRemove();
  void AfterRemove();
  bool InView(const QModelIndex& index) const;
  QModelIndex TopInView() const;

  QAbstractItemView* view_;
  QPointer<QAbstractItemModel> model_;
  bool follow_ = false;
  int lastMaximum_ = 0;  // of the scroll bar, before its range changes
  // Noted before a change: the selected row the user sees, and the first row in view.
  QPersistentModelIndex selected_;
  QPersistentModelIndex top_;
};

}  // namespace tarn
