// The find bar of the IDS log.
#include "logs/ui/LogFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

#include "logs/ui/IdsLogModel.h"
#include "widgets/Cp1252.h"

namespace tarn {

// The filter reads each row straight from source_.Log() by its source row number, so it depends on
// the source model's row order matching the log's.
TIdsLogFilter::TIdsLogFilter(TIdsLogModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(&source);
  // Rows that go may take the last hold on their message, whose address a new one may then get.
  const auto forget = [this] { messageHits_.clear(); };
  connect(&source, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(&source, &QAbstractItemModel::modelReset, this, forget);
}

// Setting the same text again returns at once, which keeps both the message cache and the current
// narrowing. A new text empties the cache, because every cached answer belongs to the old text,
// and then runs every row through filterAcceptsRow again.
void TIdsLogFilter::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  messageHits_.clear();
  invalidateRowsFilter();
}

// Empty text accepts every row. Otherwise the addresses, rule set and rule texts are converted
// from CP1252 and searched first. The message is searched last, and its result is cached by the
// address of the shared string.
bool TIdsLogFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (text_.isEmpty()) return true;
  const TIdsLogRow& row = source_.Log().At(static_cast<size_t>(sourceRow));
  const auto has = [this](const std::string& s) {
    return FromCp1252(s).contains(text_, Qt::CaseInsensitive);
  };
  if (has(row.SourceText()) || has(row.DestText()) || has(row.RulesetText()) || has(row.RuleText()))
    return true;
  // A row without a message that matched nothing above is rejected.
  if (!row.Msg) return false;
  // try_emplace adds a false placeholder only for an address not seen yet. For example, two hits
  // of one rule share a message: the first inserts and searches it, and the second finds added
  // false and reuses the stored answer.
  const auto [it, added] = messageHits_.try_emplace(row.Msg.get(), false);
  if (added) it->second = has(*row.Msg);
  return it->second;
}

// The bar starts hidden and without a filter. Typing while it is closed only changes the text,
// which Open later hands to the new filter.
TLogFindBar::TLogFindBar(TIdsLogModel& model, QWidget* parent)
    : QWidget(parent), model_(model), edit_(new QLineEdit(this)), count_(new QLabel(this)) {
  setObjectName("findBar");
  edit_->setObjectName("txtFind");
  edit_->setPlaceholderText("Find in message, addresses, rule set and rule");
  edit_->setClearButtonEnabled(true);
  // Escape typed in the edit reaches eventFilter, which closes the bar.
  edit_->installEventFilter(this);
  count_->setObjectName("lbFindCount");
  count_->setTextFormat(Qt::PlainText);
  auto* close = new QToolButton(this);
  close->setObjectName("cmdFindClose");
  close->setText("x");
  close->setToolTip("Close (Escape)");
  close->setAutoRaise(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(new QLabel("Find:", this));
  layout->addWidget(edit_, 1);
  layout->addWidget(count_);
  layout->addWidget(close);
  connect(close, &QToolButton::clicked, this, &TLogFindBar::Close);
  // While the bar is closed, filter_ is null and UpdateCount returns early, so typing only keeps
  // the text for the next Open.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (filter_) filter_->SetText(text);
    UpdateCount();
  });
  // The window-wide Escape shortcut exists only when the bar has a parent. It stays disabled while
  // the bar is closed, so Escape elsewhere in the window is left alone.
  if (parent) {
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent, this, &TLogFindBar::Close,
                            Qt::WidgetWithChildrenShortcut);
    escape_->setEnabled(false);
  }
  hide();
}

// Only the first Open after a Close builds the filter, wires the count to it and to the log, and
// tells the form to show it. Opening an already open bar only refocuses the text and selects it.
void TLogFindBar::Open() {
  if (!filter_) {
    filter_ = std::make_unique<TIdsLogFilter>(model_);
    filter_->SetText(edit_->text());
    // Rows keep arriving while the bar is open: the count follows both models.
    for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(filter_.get()),
                                  static_cast<QAbstractItemModel*>(&model_)}) {
      connect(m, &QAbstractItemModel::rowsInserted, this, &TLogFindBar::UpdateCount);
      connect(m, &QAbstractItemModel::rowsRemoved, this, &TLogFindBar::UpdateCount);
      connect(m, &QAbstractItemModel::modelReset, this, &TLogFindBar::UpdateCount);
      connect(m, &QAbstractItemModel::layoutChanged, this, &TLogFindBar::UpdateCount);
    }
    emit ModelChanged(filter_.get());
  }
  show();
  if (escape_) escape_->setEnabled(true);
  UpdateCount();
  edit_->setFocus();
  edit_->selectAll();
}

// Does nothing when already closed. The form is told to show the whole log before filter_ is
// destroyed, so the view no longer holds the proxy when it goes. The connections from the log to
// this bar made in Open are cut as well.
void TLogFindBar::Close() {
  if (!filter_) return;
  hide();
  if (escape_) escape_->setEnabled(false);
  disconnect(&model_, nullptr, this, nullptr);
  emit ModelChanged(&model_);
  filter_.reset();
}

void TLogFindBar::UpdateCount() {
  if (!filter_) return;
  // For example, 3 matching rows in a log of 120 reads "3 of 120 rows".
  count_->setText(QString("%1 of %2 rows").arg(filter_->rowCount()).arg(model_.rowCount()));
}

bool TLogFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    Close();
    // Returning true consumes the key press, so the edit does not also handle it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarn
