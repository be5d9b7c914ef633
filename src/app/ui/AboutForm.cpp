/*
 * Builds the fixed-size About box: a sunken frame holding a painted strip at the left, product and
 * rights texts to its right, and a rule with two buttons below. Both buttons close the box; only
 * "Go to Webpage" first emits GoToWebpageRequested, and opening the page is left to whoever
 * listens.
 */
#include "app/ui/AboutForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarn {
namespace {

// The narrow picture at the left: a night-blue band with a faint trace of packets.
class TAboutStrip : public QWidget {
 public:
  // Fixed, so the layout never stretches the picture.
  explicit TAboutStrip(QWidget* parent) : QWidget(parent) { setFixedSize(25, 200); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x0d, 0x1f, 0x38));
    g.setColorAt(1, QColor(0x1f, 0x5f, 0xa8));
    p.fillRect(rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Nine dots spaced 20 pixels apart, from y=20 to y=180, stay inside the 200-pixel height;
    // their alpha rises from 60 to 220 (60 + 8 * 20).
    for (int i = 0; i < 9; ++i) {
      p.setBrush(QColor(0x9f, 0xe8, 0xff, 60 + i * 20));
      p.drawEllipse(QPointF(12.5, 20 + i * 20), 2.5, 2.5);
    }
  }
};

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About..."));
  // Removes the title bar's help button, which this box has no use for.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(358, 260);

  auto* sunken = new QFrame(this);
  sunken->setFrameShape(QFrame::Panel);
  sunken->setFrameShadow(QFrame::Sunken);
  auto* stripLayout = new QVBoxLayout(sunken);
  stripLayout->setContentsMargins(1, 1, 1, 1);
  stripLayout->addWidget(new TAboutStrip(sunken));

  auto* product = new QLabel(QStringLiteral("Marlowgrain Intrusion Detection Tool"), this);
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  auto* version = new QLabel(QStringLiteral("Version 1.0 Beta 1"), this);
  auto* owner =
      new QLabel(QStringLiteral("Copyright \u00a9 Marlowgrain. All rights reserved."), this);
  auto* legal = new QLabel(
      QStringLiteral("Warning: this program is protected by copyright law. Unauthorised "
                     "copying or distribution of this program, or of any part of it, may "
                     "result in civil and criminal penalties and will be prosecuted to the "
                     "maximum extent possible under the law."),
      this);
  legal->setWordWrap(true);
  QFont small = legal->font();
  // Shrinks the notice to 85% of the label's point size.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  legal->setFont(small);

  auto* texts = new QVBoxLayout;
  texts->addWidget(product);
  texts->addWidget(version);
  texts->addSpacing(8);
  texts->addWidget(owner);
  texts->addSpacing(8);
  texts->addWidget(legal);
  texts->addStretch();

  auto* top = new QHBoxLayout;
  // Aligned to the top so the frame keeps the strip's fixed height and is not stretched.
  top->addWidget(sunken, 0, Qt::AlignTop);
  top->addSpacing(8);
  top->addLayout(texts, 1);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);

  auto* web = new QPushButton(QStringLiteral("Go to Webpage"), this);
  web->setObjectName(QStringLiteral("cmdWebpage"));
  // Not auto-default, so Enter stays with "Ok" even while this button has focus.
  web->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setObjectName(QStringLiteral("cmdOk"));
  ok->setDefault(true);
  // The signal is emitted before accept, so the receiver runs while the box is still open.
  connect(web, &QPushButton::clicked, this, [this] {
    emit GoToWebpageRequested();
    accept();
  });
  // Escape rejects a QDialog already, so "Ok" is the cancel button as well.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(web);
  buttons->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  // Stretch factor 1 gives any spare height to the top row, not to the buttons.
  layout->addLayout(top, 1);
  layout->addWidget(rule);
  layout->addLayout(buttons);
}

}  // namespace tarn
