// The log preferences dialog.
#include "logs/ui/LogPrefForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "logs/SyslogTarget.h"
#include "widgets/PlainMessages.h"

namespace tarn {
namespace {

// Index 0 is the standard page and index 1 the IDS page, matching pages_. These names title the
// tabs and are put into Check's warnings.
const char* const kPageNames[2] = {"Standard Logfile", "IDS Logfile"};
const char* const kSyslogPageName = "Syslog";
// The alert modes as the rule editor names them.
const char* const kAlertModeNames[kSyslogAlertModes] = {"Default",  "Red font", "Green font",
                                                        "Red icon", "Virus",    "Trojan"};

// The file dialog of the "..." buttons: the file need not exist, its folder must.
class TLogFileDialog : public QFileDialog {
 public:
  explicit TLogFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("dlgOpen"));
    setWindowTitle(QStringLiteral("Select..."));
    setNameFilters({QStringLiteral("Log files (*.log)"), QStringLiteral("Text files (*.txt)"),
                    QStringLiteral("All files (*.*)")});
    setDefaultSuffix(QStringLiteral("log"));
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    // The same dialog on every desktop, and one that the folder check below applies to.
    setOption(QFileDialog::DontUseNativeDialog);
  }

  // A path that is not a folder is refused, with a warning, when its folder does not exist. Folder
  // paths and empty selections go on to QFileDialog::accept unchanged.
  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !QFileInfo(files.first()).isDir() &&
        !QFileInfo(files.first()).dir().exists()) {
      ShowWarning(this, QStringLiteral("The folder of this file does not exist:\n") +
                            QFileInfo(files.first()).absolutePath());
      return;
    }
    QFileDialog::accept();
  }
};

// Turns the text into the platform's 8-bit file name encoding. SetValues reverses this with
// QFile::decodeName.
std::string FileNameBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace

// Builds the three pages in order: standard, IDS and syslog. The syslog page must come last,
// because its build calls SetValues, which fills the widgets of both file pages too.
TfrmLogPref::TfrmLogPref(QWidget* parent)
    : QDialog(parent),
      tabs_(new QTabWidget),
      button2_(new QPushButton(QStringLiteral("Ok"))),
      button3_(new QPushButton(QStringLiteral("&Cancel"))),
      dlgOpen_(new TLogFileDialog(this)) {
  setObjectName(QStringLiteral("frmLogPref"));
  setWindowTitle(QStringLiteral("Logfiles"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  setFixedSize(387, 441);

  // Object names for each page's widgets, in the order BuildPage assigns them: tick box, file
  // name, browse button, size, unlimited box.
  const char* standardNames[5] = {"CheckBox1", "Edit1", "Button1", "Edit2", "CheckBox2"};
  const char* idsNames[5] = {"CheckBox4", "Edit3", "Button4", "Edit4", "CheckBox3"};
  tabs_->setObjectName(QStringLiteral("PageControl1"));
  tabs_->addTab(BuildPage(pages_[0], QStringLiteral("Use Standard Logfile"),
                          QStringLiteral("The Standard Logfile will log every event which is "
                                         "triggered by the snooping process."),
                          standardNames),
                QString::fromLatin1(kPageNames[0]));
  tabs_->addTab(BuildPage(pages_[1], QStringLiteral("Use IDS Logfile"),
                          QStringLiteral("The IDS Logfile will only log events which are triggered "
                                         "by the internal IDS System. This Message could be "
                                         "Viruswarnings or Hackerwarnings."),
                          idsNames),
                QString::fromLatin1(kPageNames[1]));
  tabs_->addTab(BuildSyslogPage(), QString::fromLatin1(kSyslogPageName));
  tabs_->setCurrentIndex(0);

  button2_->setObjectName(QStringLiteral("Button2"));
  button2_->setDefault(true);
  button3_->setObjectName(QStringLiteral("Button3"));
  button3_->setAutoDefault(false);
  // Ok closes the dialog only when Check finds nothing wrong. Cancelled is set before accept or
  // reject so callers can read it afterwards.
  connect(button2_, &QPushButton::clicked, this, [this] {
    if (!Check()) return;
    Cancelled = false;
    accept();
  });
  connect(button3_, &QPushButton::clicked, this, [this] {
    Cancelled = true;
    reject();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button2_);
  buttons->addWidget(button3_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);

  // Centres the dialog on the primary screen, and is skipped when there is none. For example, on a
  // 1920×1080 screen at 0,0 the 387×441 dialog moves to (766, 319).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  }
}

// Creates the widgets into p, so the page struct owns the pointers Check, SetValues and Values use
// later. names must hold five entries in this order: use, file name, browse, size, unlimited.
QWidget* TfrmLogPref::BuildPage(TPage& p, const QString& useText, const QString& explanation,
                                const char* names[5]) {
  p.Use = new QCheckBox(useText);
  p.FileName = new QLineEdit;
  p.Browse = new QPushButton(QStringLiteral("..."));
  p.MaxBytes = new QLineEdit;
  p.Unlimited = new QCheckBox(QStringLiteral("Unlimited Buffersize"));
  p.Use->setObjectName(QString::fromLatin1(names[0]));
  p.FileName->setObjectName(QString::fromLatin1(names[1]));
  p.Browse->setObjectName(QString::fromLatin1(names[2]));
  p.MaxBytes->setObjectName(QString::fromLatin1(names[3]));
  p.Unlimited->setObjectName(QString::fromLatin1(names[4]));
  // Unlimited starts ticked, so an empty size passes Check until the user unticks it.
  p.Unlimited->setChecked(true);
  p.Browse->setAutoDefault(false);
  // The browse button is as wide as its "..." plus 16 pixels.
  p.Browse->setFixedWidth(p.Browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
  QLineEdit* fileName = p.FileName;
  // The lambda captures this page's edit, so each page's button fills its own file name.
  connect(p.Browse, &QPushButton::clicked, this, [this, fileName] { Browse(fileName); });

  auto* text = new QLabel(explanation);
  text->setWordWrap(true);
  auto* nameLabel = new QLabel(QStringLiteral("Specify Logfilename:"));
  nameLabel->setBuddy(p.FileName);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(p.FileName, 1);
  nameRow->addWidget(p.Browse);

  auto* optional = new QGroupBox(QStringLiteral("Optional"));
  auto* sizeLabel = new QLabel(QStringLiteral("Maximal Buffersize (in bytes):"));
  sizeLabel->setBuddy(p.MaxBytes);
  auto* optionalLayout = new QGridLayout(optional);
  optionalLayout->addWidget(sizeLabel, 0, 0);
  optionalLayout->addWidget(p.MaxBytes, 0, 1);
  optionalLayout->addWidget(p.Unlimited, 1, 0, 1, 2);

  auto* group = new QGroupBox;
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(text);
  groupLayout->addSpacing(8);
  groupLayout->addWidget(nameLabel);
  groupLayout->addLayout(nameRow);
  groupLayout->addSpacing(8);
  groupLayout->addWidget(optional);
  groupLayout->addStretch();

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(p.Use);
  pageLayout->addWidget(group, 1);
  return page;
}

QWidget* TfrmLogPref::BuildSyslogPage() {
  TSyslogPage& p = syslog_;
  p.Use = new QCheckBox(QStringLiteral("Forward alerts over syslog"));
  p.Use->setObjectName(QStringLiteral("SyslogUse"));
  p.Targets = new QPlainTextEdit;
  p.Targets->setObjectName(QStringLiteral("SyslogTargets"));
  p.Targets->setTabChangesFocus(true);
  // The targets box is tall enough for two text lines plus 12 pixels.
  p.Targets->setFixedHeight(p.Targets->fontMetrics().lineSpacing() * 2 + 12);
  p.Facility = new QComboBox;
  p.Facility->setObjectName(QStringLiteral("SyslogFacility"));
  // A facility's combo index is its position in SyslogFacilityNames. SetValues and Values store
  // that index, not the name.
  for (const std::string& name : SyslogFacilityNames())
    p.Facility->addItem(QString::fromStdString(name));
  p.HostName = new QLineEdit;
  p.HostName->setObjectName(QStringLiteral("SyslogHost"));
  p.HostName->setPlaceholderText(QStringLiteral("this computer's name"));
  p.Events = new QCheckBox(QStringLiteral("Also send capture events"));
  p.Events->setToolTip(QStringLiteral("Start, pause, stop, frames dropped and errors"));
  p.Events->setObjectName(QStringLiteral("SyslogEvents"));

  auto* text = new QLabel(QStringLiteral(
      "Every IDS log row goes to each target as a syslog message holding the row's JSON line."));
  text->setWordWrap(true);
  auto* targetsLabel =
      new QLabel(QStringLiteral("Targets, one a line (unix:PATH, udp:HOST:PORT, "
                                "tcp:HOST:PORT):"));
  targetsLabel->setWordWrap(true);
  targetsLabel->setBuddy(p.Targets);

  auto* grid = new QGridLayout;
  auto* facilityLabel = new QLabel(QStringLiteral("Facility:"));
  facilityLabel->setBuddy(p.Facility);
  grid->addWidget(facilityLabel, 0, 0);
  grid->addWidget(p.Facility, 0, 1);
  auto* hostLabel = new QLabel(QStringLiteral("Host name:"));
  hostLabel->setBuddy(p.HostName);
  grid->addWidget(hostLabel, 0, 2);
  grid->addWidget(p.HostName, 0, 3);
  auto* severities = new QGroupBox(QStringLiteral("Severity by alert mode"));
  auto* severityGrid = new QGridLayout(severities);
  // Six modes fill two columns of three label-and-box pairs. For example, m = 4 ("Virus") goes to
  // row 1, with its label in grid column 2 and its box in column 3.
  for (size_t m = 0; m < kSyslogAlertModes; ++m) {
    QComboBox*& box = p.Severities[m];
    box = new QComboBox;
    box->setObjectName(QStringLiteral("SyslogSeverity%1").arg(m));
    for (const std::string& name : SyslogSeverityNames())
      box->addItem(QString::fromStdString(name));
    auto* label = new QLabel(QString::fromLatin1(kAlertModeNames[m]) + QStringLiteral(":"));
    label->setBuddy(box);
    const int row = static_cast<int>(m % 3);
    const int column = static_cast<int>(m / 3) * 2;
    severityGrid->addWidget(label, row, column);
    severityGrid->addWidget(box, row, column + 1);
  }

  auto* group = new QGroupBox;
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(text);
  groupLayout->addWidget(targetsLabel);
  groupLayout->addWidget(p.Targets);
  groupLayout->addLayout(grid);
  groupLayout->addWidget(severities);
  groupLayout->addWidget(p.Events);
  groupLayout->addStretch();

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(p.Use);
  pageLayout->addWidget(group, 1);
  // Both file pages already exist at this point, so default settings can fill every page.
  SetValues(TLogSettings{});
  return page;
}

// An existing name is preselected in the dialog. On acceptance the first chosen file is written
// back with the platform's separators.
void TfrmLogPref::Browse(QLineEdit* fileName) {
  if (!fileName->text().isEmpty()) dlgOpen_->selectFile(fileName->text());
  if (dlgOpen_->exec() != QDialog::Accepted) return;
  const QStringList files = dlgOpen_->selectedFiles();
  if (!files.isEmpty()) fileName->setText(QDir::toNativeSeparators(files.first()));
}

// Unticked pages are skipped. The first problem found switches to its tab, shows a warning naming
// the page and focuses the field at fault. Syslog is checked only after both file pages pass.
bool TfrmLogPref::Check() {
  for (int i = 0; i < 2; ++i) {
    const TPage& p = pages_[i];
    if (!p.Use->isChecked()) continue;
    QLineEdit* wrong = nullptr;
    QString text;
    uint64_t limit = 0;
    // A name of only spaces counts as empty.
    if (p.FileName->text().trimmed().isEmpty()) {
      wrong = p.FileName;
      text = QStringLiteral("Please specify a logfile name for the %1.");
    } else if (!p.Unlimited->isChecked() &&
               !ParseByteLimit(p.MaxBytes->text().toStdString(), limit)) {
      wrong = p.MaxBytes;
      text = QStringLiteral(
          "The Maximal Buffersize of the %1 must be a whole number of bytes from 1 up, or tick "
          "Unlimited Buffersize.");
    }
    if (!wrong) continue;
    tabs_->setCurrentIndex(i);
    ShowWarning(this, text.arg(QString::fromLatin1(kPageNames[i])));
    wrong->setFocus();
    return false;
  }
  return CheckSyslog();
}

// Targets come from Values(), which has already trimmed them and dropped blank lines, so an
// all-blank box counts as no target. The first target that fails to parse stops the loop, and its
// error is shown on the syslog tab, index 2.
bool TfrmLogPref::CheckSyslog() {
  const TSyslogPage& p = syslog_;
  if (!p.Use->isChecked()) return true;
  QString problem;
  const std::vector<std::string> targets = Values().Syslog.Targets;
  if (targets.empty())
    problem =
        QStringLiteral("Please give at least one syslog target, or untick %1.").arg(p.Use->text());
  for (const std::string& text : targets) {
    TSyslogTarget target;
    std::string error;
    if (ParseSyslogTarget(text, target, error)) continue;
    problem = QStringLiteral("The syslog target '%1' is no target: %2.")
                  .arg(QString::fromStdString(text), QString::fromStdString(error));
    break;
  }
  if (problem.isEmpty()) return true;
  tabs_->setCurrentIndex(2);
  ShowWarning(this, problem);
  p.Targets->setFocus();
  return false;
}

// Fills every page from settings. File names are decoded from the platform's 8-bit encoding,
// targets are joined one per line, and facility and severities are set by combo index.
void TfrmLogPref::SetValues(const TLogSettings& settings) {
  const TLogFileSettings* values[2] = {&settings.Standard, &settings.Ids};
  for (int i = 0; i < 2; ++i) {
    pages_[i].Use->setChecked(values[i]->Use);
    pages_[i].FileName->setText(QFile::decodeName(QByteArray::fromStdString(values[i]->FileName)));
    pages_[i].MaxBytes->setText(QString::fromStdString(values[i]->MaxBytesText));
    pages_[i].Unlimited->setChecked(values[i]->Unlimited);
  }
  const TSyslogSettings& syslog = settings.Syslog;
  QStringList targets;
  for (const std::string& t : syslog.Targets) targets << QString::fromStdString(t);
  syslog_.Use->setChecked(syslog.Use);
  syslog_.Targets->setPlainText(targets.join(QLatin1Char('\n')));
  syslog_.Facility->setCurrentIndex(syslog.Facility);
  for (size_t m = 0; m < kSyslogAlertModes; ++m)
    syslog_.Severities[m]->setCurrentIndex(syslog.Severities[m]);
  syslog_.HostName->setText(QString::fromStdString(syslog.HostName));
  syslog_.Events->setChecked(syslog.Events);
}

// Reads every page back into a fresh TLogSettings. It mirrors SetValues, except that targets and
// the host name are trimmed and blank target lines are dropped.
TLogSettings TfrmLogPref::Values() const {
  TLogSettings settings;
  TLogFileSettings* values[2] = {&settings.Standard, &settings.Ids};
  for (int i = 0; i < 2; ++i) {
    values[i]->Use = pages_[i].Use->isChecked();
    values[i]->FileName = FileNameBytes(pages_[i].FileName->text());
    values[i]->MaxBytesText = pages_[i].MaxBytes->text().toStdString();
    values[i]->Unlimited = pages_[i].Unlimited->isChecked();
  }
  TSyslogSettings& syslog = settings.Syslog;
  syslog.Use = syslog_.Use->isChecked();
  // For example, a box holding "udp:h:514", a blank line and "  unix:/dev/log " gives two targets.
  for (const QString& line : syslog_.Targets->toPlainText().split(QLatin1Char('\n'))) {
    const QString target = line.trimmed();
    if (!target.isEmpty()) syslog.Targets.push_back(target.toStdString());
  }
  syslog.Facility = syslog_.Facility->currentIndex();
  for (size_t m = 0; m < kSyslogAlertModes; ++m)
    syslog.Severities[m] = syslog_.Severities[m]->currentIndex();
  syslog.HostName = syslog_.HostName->text().trimmed().toStdString();
  syslog.Events = syslog_.Events->isChecked();
  return settings;
}

}  // namespace tarn
