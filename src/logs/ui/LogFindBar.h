// The IDS log's find bar: narrows the shown rows to those whose message, addresses or rule set
// and rule positions contain the text (case-insensitive) and counts them, "N of M rows". The
// narrowing is a proxy that exists only while the bar is open, so the list costs nothing extra
// and behaves as before while it is closed.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>

namespace tarn {

class TIdsLogModel;

class TIdsLogFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit TIdsLogFilter(TIdsLogModel& source, QObject* parent = nullptr);
  void SetText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  TIdsLogModel& source_;
  QString text_;
  // Hits of one rule share their message: each is converted and searched once per text.
  mutable std::unordered_map<const std::string*, bool> messageHits_;
};

class TLogFindBar : public QWidget {
  Q_OBJECT
 public:
  // parent: the window in which Escape closes the bar.
  explicit TLogFindBar(TIdsLogModel& model, QWidget* parent);

  // Opens the bar with its narrowing (and the focus in the text), or closes it: every row shows.
  void Open();
  void Close();
  bool IsOpen() const { return filter_ != nullptr; }
  // The narrowing while open, else null.
  TIdsLogFilter* Filter() const { return filter_.get(); }
  QLineEdit* Edit() const { return edit_; }
  QLabel* CountLabel() const { return count_; }

 signals:
  // The list should show this model: the narrowing, or the whole log after Close.
  void ModelChanged(QAbstractItemModel* model);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateCount();

  TIdsLogModel& model_;
  QLineEdit* edit_;
  QLabel* count_;
  QShortcut* escape_ = nullptr;  // anywhere in the window while the bar is open
  std::unique_ptr<TIdsLogFilter> filter_;
};

}  // namespace tarn
