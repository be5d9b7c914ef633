// The pane below the IDS log with the frame behind the selected row: the rule as it was at the
// hit, the decoded fields, and a hex and text dump in which the rule's content is marked where
// it was found in its window.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

namespace tarn {

struct TIdsLogRow;
struct TAlertFrame;
class TProtocolNames;

class TFrameDetailPane : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameDetailPane(QWidget* parent = nullptr);

  void SetProtocolNames(std::shared_ptr<const TProtocolNames> names) { names_ = std::move(names); }
  // row null: nothing selected. frame null: the row's frame is not (or no longer) stored.
  void ShowRow(const TIdsLogRow* row, const TAlertFrame* frame);
  QPlainTextEdit* Text() const { return text_; }
  // The marked bytes: their text, for tests and the reader of the pane.
  QString MarkedText() const;

 private:
  QPlainTextEdit* text_;
  std::shared_ptr<const TProtocolNames> names_;
};

}  // namespace tarn
