/*
 * Builds the Settings dialog: one tab holding a Network group for the INTERNAL prefix and a
 * Detection group for the mode, with Ok and Cancel below. The caller sets the mode with
 * SetDetectionMode before showing the dialog and reads Confirmed, InternalNetwork and
 * DetectionMode once it has closed. Only Ok stores values, and only after NormalizeInternalNetwork
 * accepts the typed text; otherwise the dialog stays open with a warning.
 */
#include "app/ui/SettingsForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/InternalNetwork.h"
#include "widgets/Cp1252.h"
#include "widgets/PlainMessages.h"

namespace tarn {

TfrmSettings::TfrmSettings(QWidget* parent)
    : QDialog(parent),
      txtInternal_(new QLineEdit(QStringLiteral("0.0.0.0"))),
      cboMode_(new QComboBox),
      cmdOk_(new QPushButton(QStringLiteral("Ok"))),
      cmdCancel_(new QPushButton(QStringLiteral("&Cancel"))) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Settings"));
  // Removes the title bar's help button.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  // The fixed size also feeds the centring at the end of the constructor.
  setFixedSize(387, 441);

  txtInternal_->setObjectName(QStringLiteral("txtInternal"));
  txtInternal_->setValidator(new TCp1252Validator(txtInternal_));
  auto* caption = new QLabel(QStringLiteral("Specify INTERNAL Network:"));
  caption->setBuddy(txtInternal_);
  auto* note = new QLabel(QStringLiteral(
      "Note: Please enter only the first three blocks of the given network address (e.g. "
      "192.168.3 or 10.10.1 , but not 192.168.3.0 or 10.10.1.0)"));
  note->setWordWrap(true);

  auto* group = new QGroupBox(QStringLiteral("Network"));
  auto* grid = new QGridLayout(group);
  grid->addWidget(caption, 0, 0);
  grid->addWidget(txtInternal_, 0, 1);
  grid->addWidget(note, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);

  cboMode_->setObjectName(QStringLiteral("cboMode"));
  // Each item carries the enum's integer value, so findData and currentData map between rows and
  // modes without depending on row order.
  cboMode_->addItem(QStringLiteral("Classic"), static_cast<int>(TDetectionMode::Classic));
  cboMode_->addItem(QStringLiteral("Snort"), static_cast<int>(TDetectionMode::Snort));
  auto* modeCaption = new QLabel(QStringLiteral("&Detection mode:"));
  // The "&D" gives Alt+D, which moves the focus to the combo box.
  modeCaption->setBuddy(cboMode_);
  auto* modeNote = new QLabel(QStringLiteral(
      "Classic reads every frame as Ethernet with a 20-byte IPv4 header: ports of TCP only, "
      "content from byte 35. Snort reads frames as imported Snort rules mean them: VLAN tags, "
      "IPv4 options and IPv6 followed, ports of TCP and UDP, content as the payload, \"ip\" "
      "rules for every IP frame."));
  modeNote->setWordWrap(true);
  auto* detection = new QGroupBox(QStringLiteral("Detection"));
  auto* detectionGrid = new QGridLayout(detection);
  detectionGrid->addWidget(modeCaption, 0, 0);
  detectionGrid->addWidget(cboMode_, 0, 1);
  detectionGrid->addWidget(modeNote, 1, 0, 1, 2);

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(group);
  pageLayout->addWidget(detection);
  pageLayout->addStretch();
  auto* tabs = new QTabWidget;
  tabs->addTab(page, QStringLiteral("Network"));

  cmdOk_->setObjectName(QStringLiteral("cmdOk"));
  // Enter presses Ok; with autoDefault off, a focused Cancel does not take Enter over.
  cmdOk_->setDefault(true);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel_->setAutoDefault(false);
  connect(cmdOk_, &QPushButton::clicked, this, [this] {
    // The edit box refuses characters without a single-byte form, so the conversion holds.
    const TInternalNetwork network =
        NormalizeInternalNetwork(ToCp1252(txtInternal_->text()).value_or(std::string()));
    // On refusal nothing is stored; the warning shows the reason, and the text is selected so that
    // typing replaces it.
    if (!network.Accepted()) {
      ShowWarning(this, FromCp1252(network.Problem));
      txtInternal_->setFocus();
      txtInternal_->selectAll();
      return;
    }
    // The stored value is the normalised prefix rather than the raw text, so a CIDR entry is kept
    // already turned into its prefix.
    internalNetwork_ = network.Prefix;
    mode_ = static_cast<TDetectionMode>(cboMode_->currentData().toInt());
    // Confirmed is set before accept(), so anything reacting to the dialog closing already sees it
    // true.
    Confirmed = true;
    accept();
  });
  // Escape and the title bar's close box reject the dialog too, leaving Confirmed false.
  connect(cmdCancel_, &QPushButton::clicked, this, [this] {
    // Resets Confirmed in case an earlier Ok had set it.
    Confirmed = false;
    reject();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOk_);
  buttons->addWidget(cmdCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addLayout(buttons);

  // The one thing to do here is to type the prefix.
  txtInternal_->setFocus();

  // Centres the dialog on the primary screen: on a 1920x1080 screen at the origin it goes to
  // ((1920-387)/2, (1080-441)/2) = (766, 319).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  }
}

void TfrmSettings::SetDetectionMode(TDetectionMode mode) {
  mode_ = mode;
  // A mode with no item makes findData return -1, which leaves the combo with no selection while
  // mode_ still holds the value.
  cboMode_->setCurrentIndex(cboMode_->findData(static_cast<int>(mode)));
}

}  // namespace tarn
