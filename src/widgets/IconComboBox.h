// An owner-drawn combo box of the tool bars: entries of a fixed height, a white or highlighted
// background, an icon at the left edge and the text from 25 pixels; entries before a given
// position, and the closed box without a choice, show their text in grey without an icon.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QStyledItemDelegate>

namespace tarn {

inline const QColor kGreyText(128, 128, 128);

class TIconComboBox : public QComboBox {
  Q_OBJECT
 public:
  // firstIconRow: the first entry that is drawn with the icon (and in the normal colour).
  TIconComboBox(const QIcon& icon, int firstIconRow, QWidget* parent = nullptr);

  // Text shown in grey while no entry is chosen.
  void SetEmptyText(const QString& text) {
    emptyText_ = text;
    update();
  }
  const QString& EmptyText() const { return emptyText_; }

  const QIcon& EntryIcon() const { return icon_; }
  int FirstIconRow() const { return firstIconRow_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon icon_;
  int firstIconRow_;
  QString emptyText_;
};

// Draws one entry of the drop-down list as described above.
class TIconComboDelegate : public QStyledItemDelegate {
 public:
  TIconComboDelegate(const TIconComboBox* box, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const TIconComboBox* box_;
};

inline constexpr int kComboEntryHeight = 20;
inline constexpr int kComboTextIndent = 25;

}  // namespace tarn
