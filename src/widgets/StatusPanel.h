// One panel of a status bar: a sunken label of plain text, never narrower than its designed
// width and wide enough for its typical text in the current font. A text that still does not
// fit widens it, so that no count is ever cut; it does not narrow again for a shorter text, so
// that the panels beside it stay put while numbers change.
#pragma once

#include <QLabel>

namespace tarn {

class TStatusPanel : public QLabel {
  Q_OBJECT
 public:
  // sample: the typical text; its digits stand for any digit ("00000 Rules").
  TStatusPanel(int designWidth, QString sample, QWidget* parent = nullptr);

  void SetText(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Fit();
  // The width this label needs to show text whole.
  int WidthFor(const QString& text) const;

  int designWidth_;
  QString sample_;
};

}  // namespace tarn
