/*
 * Shows and edits the name and description of a rule set in a one-page modal dialog. Fill copies a
 * set and its file path into the fields and the read-only labels. The caller runs exec, checks
 * Confirmed and then reads the edited values back through Rulesetname and Rulesetdescription.
 * RulesetSizeText and CreatedText format the size and the file time that the labels show.
 */
#include "rules/ui/RulesSetPropForm.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "rules/RulesetRecords.h"
#include "widgets/ByteMemo.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"

namespace tarn {

QString RulesetSizeText(int ruleCount) {
  // The size is computed from the rule count rather than read from disk, using 64-bit arithmetic
  // so that a large count cannot overflow int.
  const qint64 size =
      static_cast<qint64>(kRulesetHeaderSize) + static_cast<qint64>(kRuleRecordSize) * ruleCount;
  if (size <= 1024) return QStringLiteral("%1 bytes").arg(size);
  // Integer division truncates, e.g. 1024 gives "1024 bytes" while 2560 gives "2 KB (2560 bytes)".
  return QStringLiteral("%1 KB (%2 bytes)").arg(size / 1024).arg(size);
}

QString CreatedText(const QDateTime& time) {
  static const char* const kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
  // dayOfWeek is 1 for Monday up to 7 for Sunday and 0 for an invalid date, which gets no day
  // name.
  const int day = time.date().dayOfWeek();
  const QString name = day >= 1 && day <= 7 ? QString::fromLatin1(kDays[day - 1]) : QString();
  // The date is written with two-digit day and month and the time in 24-hour form.
  return name + time.toString(QStringLiteral(", dd.MM.yyyy, HH:mm:ss"));
}

namespace {

QLabel* PlainLabel(const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);  // file names come from anywhere
  return label;
}

}  // namespace

TfrmRulesSetProp::TfrmRulesSetProp(QWidget* parent)
    : QDialog(parent),
      txtRulename_(new QLineEdit),
      edit2_(new QLineEdit),
      memo1_(new TByteMemo(kDescriptionLimit)),
      lbRulescount_(PlainLabel()),
      lbLocation_(PlainLabel()),
      lbSize_(PlainLabel()),
      label9_(PlainLabel(QStringLiteral("Monday, 1. Januar 1999, 01:00:00"))),
      cmdOk_(new QPushButton(QStringLiteral("Ok"))),
      cmdCancel_(new QPushButton(QStringLiteral("&Cancel"))) {
  setObjectName(QStringLiteral("frmRulesSetProp"));
  setWindowTitle(QStringLiteral("Ruleset Properties"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);

  txtRulename_->setObjectName(QStringLiteral("txtRulename"));
  txtRulename_->setReadOnly(true);
  edit2_->setObjectName(QStringLiteral("Edit2"));
  // The length limit and the validator restrict what the field accepts to what Rulesetname
  // converts back with ToCp1252.
  edit2_->setMaxLength(kNameLimit);
  edit2_->setValidator(new TCp1252Validator(edit2_));
  memo1_->setObjectName(QStringLiteral("Memo1"));
  memo1_->setTabChangesFocus(true);
  // The description box is four text lines high plus 12 pixels.
  memo1_->setFixedHeight(memo1_->fontMetrics().lineSpacing() * 4 + 12);
  lbRulescount_->setObjectName(QStringLiteral("lbRulescount"));
  lbLocation_->setObjectName(QStringLiteral("lbLocation"));
  lbLocation_->setWordWrap(true);
  lbSize_->setObjectName(QStringLiteral("lbSize"));
  label9_->setObjectName(QStringLiteral("Label9"));

  auto* icon = new QLabel;
  icon->setPixmap(Icon(TIcon::Rulesets).pixmap(32, 32));
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(txtRulename_, 1);

  const auto line = [] {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
  };
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(PlainLabel(QStringLiteral("Filetype:")), row, 0);
  grid->addWidget(PlainLabel(QStringLiteral("Marlowgrain Ruleset file (ISF)")), row++, 1);
  grid->addWidget(line(), row++, 0, 1, 2);
  grid->addWidget(PlainLabel(QStringLiteral("Rulesetname:")), row, 0);
  grid->addWidget(edit2_, row++, 1);
  grid->addWidget(PlainLabel(QStringLiteral("Description:")), row, 0, Qt::AlignTop);
  grid->addWidget(memo1_, row++, 1);
  grid->addWidget(line(), row++, 0, 1, 2);
  grid->addWidget(PlainLabel(QStringLiteral("Rules:")), row, 0);
  grid->addWidget(lbRulescount_, row++, 1);
  grid->addWidget(PlainLabel(QStringLiteral("Location:")), row, 0, Qt::AlignTop);
  grid->addWidget(lbLocation_, row++, 1);
  grid->addWidget(PlainLabel(QStringLiteral("Size:")), row, 0);
  grid->addWidget(lbSize_, row++, 1);
  grid->addWidget(PlainLabel(QStringLiteral("Created:")), row, 0);
  grid->addWidget(label9_, row++, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addLayout(top);
  pageLayout->addWidget(line());
  pageLayout->addLayout(grid, 1);
  auto* tabs = new QTabWidget;
  tabs->addTab(page, QStringLiteral("General"));

  cmdOk_->setObjectName(QStringLiteral("cmdOk"));
  cmdOk_->setDefault(true);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  // With auto-default off, Enter in a field triggers "Ok", the default button, and not "&Cancel".
  cmdCancel_->setAutoDefault(false);
  connect(cmdOk_, &QPushButton::clicked, this, [this] {
    confirmed_ = true;
    accept();
  });
  // Escape and the close box reject the dialog too, leaving Confirmed false.
  connect(cmdCancel_, &QPushButton::clicked, this, [this] {
    confirmed_ = false;
    reject();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOk_);
  buttons->addWidget(cmdCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addLayout(buttons);
  resize(360, 400);
}

void TfrmRulesSetProp::Fill(const TIdsRuleset& set, const std::string& fileName) {
  const QString path = QFile::decodeName(fileName.c_str());
  // Splits the path at its last slash, e.g. "rules/web.isf" gives name "web.isf" and location
  // "rules/"; with no slash the index is -1, so the whole path is the name and the location is
  // empty.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  txtRulename_->setText(path.mid(slash + 1));
  txtRulename_->setCursorPosition(0);
  // The stored name is cut to the same limit that the field enforces on typing.
  edit2_->setText(FromCp1252(set.Rulesetname).left(kNameLimit));
  memo1_->SetBytes(set.Rulesetdescription);
  lbRulescount_->setText(QString::number(set.Rules.Count()));
  lbLocation_->setText(path.left(slash + 1));
  lbSize_->setText(RulesetSizeText(set.Rules.Count()));
  // A set whose file is not there yet (a new one, or one opened from a missing file) keeps the
  // label's initial text: there is no last write to show.
  if (!path.isEmpty()) {
    const QFileInfo file(path);
    if (file.exists()) label9_->setText(CreatedText(file.lastModified()));
  }
  // For a read-only set the fields are greyed out, so "Ok" hands back the unchanged values and
  // EditSetProperties records no change.
  const bool editable = !set.ReadOnly;
  txtRulename_->setEnabled(editable);
  edit2_->setEnabled(editable);
  memo1_->setEnabled(editable);
}

std::string TfrmRulesSetProp::Rulesetname() const {
  // Returns an empty name when the text cannot be converted to CP1252.
  return ToCp1252(edit2_->text()).value_or(std::string());
}

std::string TfrmRulesSetProp::Rulesetdescription() const {
  return memo1_->Bytes();
}

}  // namespace tarn
