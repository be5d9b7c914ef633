// Display filter controls.
#include "analysis/ui/FilterBar.h"

#include <QHBoxLayout>
#include <QRegularExpressionValidator>

#include "analysis/ProtocolNames.h"
#include "widgets/DrawnIcons.h"

namespace tarn {

TFilterBar::TFilterBar(const TProtocolNames& names, QWidget* parent)
    : QWidget(parent),
      cmdFilter_(new TIconComboBox(FilterIcon(), 1, this)),
      dxFilterText_(new QLineEdit(this)),
      dxProtocolSelect_(new QComboBox(this)) {
  cmdFilter_->setObjectName("cmdFilter");
  cmdFilter_->setToolTip("Filter");
  cmdFilter_->setFixedWidth(180);
  for (const char* entry : kFilterModeNames) cmdFilter_->addItem(entry);
  cmdFilter_->setCurrentIndex(-1);

  dxFilterText_->setObjectName("dxFilterText");
  dxFilterText_->setFixedWidth(200);
  // Filter texts are compared as single-byte texts; what cannot be one byte is refused.
  dxFilterText_->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[\\x{0}-\\x{ff}]*"), dxFilterText_));

  dxProtocolSelect_->setObjectName("dxProtocolSelect");
  dxProtocolSelect_->setToolTip("Protocol");
  dxProtocolSelect_->setFixedWidth(200);
  for (int n = 0; n <= 255; ++n) {
    const std::string name = names.NameOf(n);
    dxProtocolSelect_->addItem(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  }
  dxProtocolSelect_->setCurrentIndex(-1);
  dxProtocolSelect_->hide();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cmdFilter_);
  layout->addWidget(dxFilterText_);
  layout->addWidget(dxProtocolSelect_);

  connect(cmdFilter_, &QComboBox::currentIndexChanged, this, [this] {
    cmdFilterChange();
    emit FilterChanged(Filter());
  });
  connect(dxFilterText_, &QLineEdit::textChanged, this, [this] { emit FilterChanged(Filter()); });
  connect(dxProtocolSelect_, &QComboBox::currentIndexChanged, this,
          [this] { emit FilterChanged(Filter()); });
}

void TFilterBar::cmdFilterChange() {
  const bool protocol = ShowsProtocolBox(cmdFilter_->currentIndex());
  // The hidden control keeps its value, which still takes part in the test.
  dxFilterText_->setVisible(!protocol);
  dxProtocolSelect_->setVisible(protocol);
}

TDisplayFilter TFilterBar::Filter() const {
  return {cmdFilter_->currentIndex(), dxFilterText_->text().toLatin1().toStdString(),
          dxProtocolSelect_->currentIndex()};
}

}  // namespace tarn
