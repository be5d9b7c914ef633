// Display filter controls.
#include "analysis/ui/FilterBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <algorithm>

#include "analysis/ProtocolNames.h"
#include "widgets/ContentWidth.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"

namespace tarn {

TFilterBar::TFilterBar(const TProtocolNames& names, QWidget* parent)
    : QWidget(parent),
      cmdFilter_(new TIconComboBox(Icon(TIcon::FilterEntry), 1, this)),
      dxFilterText_(new QLineEdit(this)),
      dxProtocolSelect_(new QComboBox(this)) {
  cmdFilter_->setObjectName("cmdFilter");
  cmdFilter_->setToolTip("Filter");
  for (const char* entry : kFilterModeNames) cmdFilter_->addItem(entry);
  cmdFilter_->setCurrentIndex(-1);

  dxFilterText_->setObjectName("dxFilterText");
  // Filter texts are compared as single-byte texts; what cannot be one byte is refused.
  dxFilterText_->setValidator(new TCp1252Validator(dxFilterText_));

  dxProtocolSelect_->setObjectName("dxProtocolSelect");
  dxProtocolSelect_->setToolTip("Protocol");
  for (int n = 0; n <= 255; ++n) dxProtocolSelect_->addItem(FromCp1252(names.NameOf(n)));
  dxProtocolSelect_->setCurrentIndex(-1);
  dxProtocolSelect_->hide();
  FitWidths();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cmdFilter_);
  layout->addWidget(dxFilterText_);
  layout->addWidget(dxProtocolSelect_);
  // A tool bar may give the bar more room than its boxes take: the spare room stays at the right.
  layout->addStretch();

  connect(cmdFilter_, &QComboBox::currentIndexChanged, this, [this] {
    cmdFilterChange();
    emit FilterChanged(Filter());
  });
  connect(dxFilterText_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const std::optional<std::string> bytes = ToCp1252(text);
    if (!bytes) {
      // Only text set from code passes the validator; it is refused all the same.
      const QSignalBlocker keep(dxFilterText_);
      dxFilterText_->setText(FromCp1252(filterText_));
      return;
    }
    filterText_ = *bytes;
    emit FilterChanged(Filter());
  });
  connect(dxProtocolSelect_, &QComboBox::currentIndexChanged, this,
          [this] { emit FilterChanged(Filter()); });
}

void TFilterBar::FitWidths() {
  const auto widest = [](const QComboBox* box) {
    const QFontMetrics metrics(box->font());
    QString out;
    for (int i = 0; i < box->count(); ++i)
      if (metrics.horizontalAdvance(box->itemText(i)) > metrics.horizontalAdvance(out))
        out = box->itemText(i);
    return out;
  };
  cmdFilter_->setFixedWidth(
      std::max(kFilterBoxWidth, ComboWidthFor(cmdFilter_, widest(cmdFilter_), kComboTextIndent)));
  dxFilterText_->setFixedWidth(
      std::max(kFilterTextWidth, EditWidthFor(dxFilterText_, "255.255.255.255")));
  // Names come from a file: a long one may widen the box only so far.
  dxProtocolSelect_->setFixedWidth(
      std::clamp(ComboWidthFor(dxProtocolSelect_, widest(dxProtocolSelect_)), kProtocolBoxWidth,
                 2 * kProtocolBoxWidth));
}

void TFilterBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitWidths();
}

void TFilterBar::cmdFilterChange() {
  const bool protocol = ShowsProtocolBox(cmdFilter_->currentIndex());
  // The hidden control keeps its value for when it is shown again.
  dxFilterText_->setVisible(!protocol);
  dxProtocolSelect_->setVisible(protocol);
}

TDisplayFilter TFilterBar::Filter() const {
  return {cmdFilter_->currentIndex(), filterText_, dxProtocolSelect_->currentIndex()};
}

}  // namespace tarn
