// The rule dialog: three pages of boxes and lists, the checks on "Ok", and the copy of a rule in
// and out. Texts of a rule are bytes shown as Windows-1252 and stored back exactly as shown.
#include "rules/ui/RulePropForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <array>
#include <limits>
#include <optional>

#include "analysis/DecodedPacket.h"
#include "analysis/PortRange.h"
#include "analysis/ProtocolNames.h"
#include "rules/ui/NumberBoxFilter.h"
#include "widgets/ByteMemo.h"
#include "widgets/Cp1252.h"
#include "widgets/DesktopOpen.h"
#include "widgets/Icons.h"
#include "widgets/ItemIconDelegate.h"
#include "widgets/PlainMessages.h"

namespace tarn {
namespace {

// The fixed client size of the dialog, set in the constructor; the three pages are laid out to fit
// inside it.
constexpr int kClientWidth = 387;
constexpr int kClientHeight = 441;
// The longest texts the boxes take: message, content bytes, class type and reference. Each is
// applied as a maximum length when its box is built.
constexpr int kMaxMsg = 64;
constexpr size_t kMaxContent = 128;
constexpr int kMaxClasstype = 32;
constexpr int kMaxReference = 255;

struct TProtocolItem {
  const char* Name;
  uint8_t Number;
};
// The list index is what the dialog works with. StoreRule maps index i to Number, and LoadRule
// finds the index by comparing Name with the rule's protocol name, ignoring case. ProtocolIcon is
// asked for the same index.
constexpr std::array<TProtocolItem, 4> kProtocols = {
    {{"TCP", 6}, {"UDP", 17}, {"IP", 4}, {"ICMP", 1}}};

// A list position is stored as the segment value and loaded back as the list position, so this
// order must follow the segment numbering.
constexpr std::array<const char*, 3> kNetworks = {"Any", "External", "Internal"};

// The chosen list index is stored as the rule's alert mode.
constexpr std::array<const char*, 6> kAlertModes = {
    "Use default alert",
    "Mark alert with red font color",
    "Mark alert with green font color",
    "Mark alert with red alert icon and red font color",
    "Mark alert as virus",
    "Mark alert as trojan"};

// clang-format off
constexpr std::array<const char*, 30> kClasstypes = {
    "attempted-admin", "attempted-user", "shellcode-detect", "successful-admin",
    "successful-user", "trojan-activity", "unsuccessful-user", "web-application-attack",
    "attempted-dos", "attempted-recon", "bad-unknown", "denial-of-service", "misc-attack",
    "non-standard-protocol", "rpc-portmap-decode", "successful-dos",
    "successful-recon-largescale", "successful-recon-limited", "suspicious-filename-detect",
    "suspicious-login An attempted", "system-call-detect", "unusual-client-port-connection",
    "web-application-activity", "icmp-event", "misc-activity", "network-scan", "not-suspicious",
    "protocol-command-decode", "string-detect", "unknown"};
// clang-format on

const QString kZero = QStringLiteral("0");
const QString kAny = QStringLiteral("any");

// Characters typed or pasted that one byte cannot hold never get into a box, so every character
// converts; the replacement only keeps the conversion total.
std::string Bytes(const QString& text) {
  // The whole text is converted at once. Only when that fails is each character converted alone,
  // with "?" for any that fails, so this conversion never fails.
  if (auto bytes = ToCp1252(text)) return *std::move(bytes);
  std::string out;
  for (QChar c : text) out += ToCp1252(QString(c)).value_or("?");
  return out;
}

// A box left empty stands for its idle text (it is empty while the operator is in it).
std::string BoxText(const QLineEdit* box, const QString& idleText) {
  return Bytes(box->text().isEmpty() ? idleText : box->text());
}

// An empty box reads as 0. A text that is not an integer makes the conversion throw EConvertError,
// which BoxPasses catches.
int32_t NumberOf(const QLineEdit* box) {
  return StrToInt(BoxText(box, kZero));
}

// An empty box reads as "any".
TPortTest PortOf(const QLineEdit* box) {
  return ParsePortText(BoxText(box, kAny));
}

// The values a number box takes, and the words that name them when it is refused: what a frame
// can carry for the box's test, so that a rule never goes dead for a number no frame holds.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

struct TNumberRange {
  int32_t Min;
  int32_t Max;
  QString Use;
};

TNumberRange SidRange() {
  // Shown and stored, never matched: any number the file holds.
  return {kIntMin, kIntMax, QStringLiteral("a whole number from -2147483648 to 2147483647")};
}

// Both ends are kept: a TTL of 0 passes because it means not tested, and values above kMaxTtl are
// refused.
TNumberRange TtlRange() {
  return {0, kMaxTtl,
          QStringLiteral("a whole number from 0 to %1, the time-to-live a frame carries (0: not "
                         "tested)")
              .arg(kMaxTtl)};
}

// Shared by the SEQ and ACK boxes.
TNumberRange ByteSumRange() {
  return {0, kMaxByteSum,
          QStringLiteral("a whole number from 0 to %1, as a frame gives the sum of the field's "
                         "four bytes (0: not tested)")
              .arg(kMaxByteSum)};
}

// The lower end is the smallest int32, so only offsets above kLongestContent are refused.
TNumberRange OffsetRange() {
  // Below 1 an offset counts as 1; imported rules hold such offsets and match, so they are kept.
  return {kIntMin, kLongestContent,
          QStringLiteral("a whole number up to %1, the last position of the longest payload "
                         "captured (0: from the start)")
              .arg(kLongestContent)};
}

TNumberRange DepthRange() {
  // A depth beyond the payload stops at its end, so every length can match; a negative one none.
  return {0, kIntMax,
          QStringLiteral("a whole number from 0 to 2147483647 (0: to the end of the payload)")};
}

// Whether a number box lies in its range, or a port box holds a test that some port passes.
bool BoxPasses(const QLineEdit* box, bool port, const TNumberRange& range) {
  // Numbers are checked against the range. Ports are checked instead by whether SomePortPasses for
  // the parsed test, and the range goes unused. A text that cannot be read returns false rather
  // than throwing, so InputPasses can name the box.
  try {
    if (!port) {
      const int32_t n = NumberOf(box);
      // Example: a depth of -1 lies below DepthRange's 0 and is refused. An empty box reads 0, and
      // every range here includes 0, so an empty box always passes.
      return n >= range.Min && n <= range.Max;
    }
    const TPortTest t = PortOf(box);
    return SomePortPasses(t.Mode, t.From, t.End);
  } catch (const EConvertError&) {
    return false;
  }
}

// The port text of a rule field as the boxes show it: "!" for a negation instead of "NOT ".
QString PortText(int mode, int32_t from, int32_t end) {
  // A mode above 9 is the negated form of mode - 10. FormatPortText gets the plain mode and "!" is
  // put in front, the form that ParsePortText reads back when the rule is stored.
  const bool negated = mode > 9;
  const std::string text = FormatPortText(negated ? mode - 10 : mode, from, end);
  return (negated ? QStringLiteral("!") : QString()) + QString::fromStdString(text);
}

QLabel* Label(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  // Plain text, so the notice's "|<content>|" shows literally rather than being read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QComboBox* ListWithIcons(const char* name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // Each item is drawn by TItemIconDelegate, with icons of kItemIconSize square.
  box->setItemDelegate(new TItemIconDelegate(box));
  box->setIconSize(QSize(kItemIconSize, kItemIconSize));
  return box;
}

// A titled group whose rows are a label and a box; the labels share one column width over the
// page so that the boxes of all groups line up.
QGridLayout* Rows(QGroupBox* group) {
  auto* grid = new QGridLayout(group);
  // Column 0 holds the labels and is at least 100 pixels wide in every group, so the boxes line
  // up. Column 1 takes all the spare width.
  grid->setColumnMinimumWidth(0, 100);
  grid->setColumnStretch(1, 1);
  return grid;
}

void AddRow(QGridLayout* grid, const char* label, QWidget* box) {
  // Each label and box pair goes below the rows already in the grid. The label gets the box's
  // parent widget.
  const int row = grid->rowCount();
  grid->addWidget(Label(label, box->parentWidget()), row, 0);
  grid->addWidget(box, row, 1);
}

QGroupBox* Group(const char* title, QWidget* page, QVBoxLayout* column) {
  // The group is added to the page's column at once, so groups stack in the order they are made.
  auto* group = new QGroupBox(QString::fromLatin1(title), page);
  column->addWidget(group);
  return group;
}

}  // namespace

// Holds the dialog's state and its widget pointers. The widgets themselves are owned by their Qt
// parents; only the TParts object is deleted by the destructor.
struct TfrmRuleProp::TParts {
  const TProtocolNames* Names = nullptr;
  // Set only by OkClicked, after every check has passed.
  bool Confirmed = false;

  QTabWidget* Pages = nullptr;
  QWidget* NetworkPage = nullptr;
  QWidget* DataPackagePage = nullptr;
  QWidget* OptionalPage = nullptr;

  QLineEdit* txtSID = nullptr;
  QLineEdit* txtMsg = nullptr;
  QComboBox* cmdProtocol = nullptr;
  QComboBox* cmdSource = nullptr;
  QLineEdit* txtSourcePort = nullptr;
  QComboBox* cmdDest = nullptr;
  QLineEdit* txtDestPort = nullptr;

  TByteMemo* memContent = nullptr;
  QLineEdit* txtOffset = nullptr;
  QLineEdit* txtDepth = nullptr;
  QLineEdit* txtSeq = nullptr;
  QLineEdit* txtAck = nullptr;
  QLineEdit* txtTTL = nullptr;

  QComboBox* cmdClasstype = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QComboBox* cmdAlertMode = nullptr;
  QLineEdit* txtRefUrl = nullptr;

  // A number or port box with the label that names it, the page it lies on and, for a number
  // box, the values it takes; in the order in which the operator meets them.
  struct TReadBox {
    QLineEdit* Box;
    QString Label;
    QWidget* Page;
    bool Port;
    // Used for number boxes only; port boxes get an empty range.
    TNumberRange Range;
  };
  // Filled as the boxes are built, so InputPasses checks them in page order: SID, source port,
  // destination port, offset, depth, SEQ, ACK, TTL.
  std::vector<TReadBox> ReadBoxes;

  QLineEdit* NumberBox(const char* name, const char* label, QWidget* page, QWidget* parent,
                       TNumberRange range) {
    // A number box starts at its idle text "0", and the filter puts "0" back when the box is left
    // empty.
    auto* box = new QLineEdit(kZero, parent);
    box->setObjectName(QString::fromLatin1(name));
    FilterNumberBox(box, kZero);
    ReadBoxes.push_back({box, QString::fromLatin1(label), page, false, std::move(range)});
    return box;
  }
  QLineEdit* PortBox(const char* name, const char* label, QWidget* parent) {
    auto* box = new QLineEdit(kAny, parent);
    box->setObjectName(QString::fromLatin1(name));
    FilterNumberBox(box, kAny);
    // A port box is always reported on NetworkPage, which must already exist when the box is
    // built.
    ReadBoxes.push_back({box, QString::fromLatin1(label), NetworkPage, true, {}});
    return box;
  }
};

// Builds the three pages, clears the list choices, adds the buttons and centres the dialog. names
// may be null; it is kept for LoadRule.
TfrmRuleProp::TfrmRuleProp(const TProtocolNames* names, QWidget* parent)
    : QDialog(parent), parts_(new TParts) {
  TParts& p = *parts_;
  p.Names = names;
  setObjectName(QStringLiteral("frmRuleProp"));
  setWindowTitle(QStringLiteral("Rule Properties"));
  setFixedSize(kClientWidth, kClientHeight);

  p.Pages = new QTabWidget(this);
  // The pages are made without a parent; addTab hands them to the tab widget.
  p.NetworkPage = new QWidget;
  p.DataPackagePage = new QWidget;
  p.OptionalPage = new QWidget;
  p.Pages->addTab(p.NetworkPage, QStringLiteral("Network"));
  p.Pages->addTab(p.DataPackagePage, QStringLiteral("Data Package"));
  p.Pages->addTab(p.OptionalPage, QStringLiteral("Optional"));

  // The build order fixes the order of ReadBoxes, and with it the order of the checks on Ok.
  BuildNetworkPage();
  BuildDataPackagePage();
  BuildOptionalPage();

  // None of the lists has a choice until a rule is loaded or the operator picks one.
  for (QComboBox* list : {p.cmdProtocol, p.cmdSource, p.cmdDest}) list->setCurrentIndex(-1);

  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  // Ok is the default button, so pressing Return in a box runs the checks.
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Ok goes through OkClicked, which accepts only when InputPasses returns true.
  connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(p.Pages, 1);
  layout->addLayout(buttons);

  p.Pages->setCurrentIndex(0);
  // Centred on the parent's screen, or on the primary screen without a parent. With no screen at
  // all, the position is left to the window system.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - rect().center());
}

void TfrmRuleProp::BuildNetworkPage() {
  TParts& p = *parts_;
  QWidget* page = p.NetworkPage;
  auto* column = new QVBoxLayout(page);
  QGroupBox* general = Group("General", page, column);
  QGridLayout* rows = Rows(general);
  p.txtSID = p.NumberBox("txtSID", "SID:", page, general, SidRange());
  AddRow(rows, "SID:", p.txtSID);
  p.txtMsg = new QLineEdit(general);
  p.txtMsg->setObjectName(QStringLiteral("txtMsg"));
  // The limit counts characters. Each allowed character converts to one byte of Windows-1252, so
  // the count equals the stored byte count.
  p.txtMsg->setMaxLength(kMaxMsg);
  // The validator keeps out characters that Windows-1252 cannot hold, which Bytes relies on.
  p.txtMsg->setValidator(new TCp1252Validator(p.txtMsg));
  AddRow(rows, "Message:", p.txtMsg);

  QGroupBox* protocol = Group("Protocol", page, column);
  p.cmdProtocol = ListWithIcons("cmdProtocol", protocol);
  for (size_t i = 0; i < kProtocols.size(); ++i)
    p.cmdProtocol->addItem(ProtocolIcon(int(i)), QString::fromLatin1(kProtocols[i].Name));
  AddRow(Rows(protocol), "Protocol:", p.cmdProtocol);

  QGroupBox* source = Group("Source", page, column);
  rows = Rows(source);
  p.cmdSource = ListWithIcons("cmdSource", source);
  AddRow(rows, "Network:", p.cmdSource);
  p.txtSourcePort = p.PortBox("txtSourcePort", "Source Port:", source);
  AddRow(rows, "Source Port:", p.txtSourcePort);

  QGroupBox* dest = Group("Destination", page, column);
  rows = Rows(dest);
  p.cmdDest = ListWithIcons("cmdDest", dest);
  AddRow(rows, "Network:", p.cmdDest);
  p.txtDestPort = p.PortBox("txtDestPort", "Destination Port:", dest);
  AddRow(rows, "Destination Port:", p.txtDestPort);
  // Both lists get the same items in kNetworks order, added only after both lists exist.
  for (size_t i = 0; i < kNetworks.size(); ++i) {
    p.cmdSource->addItem(NetworkIcon(int(i)), QString::fromLatin1(kNetworks[i]));
    p.cmdDest->addItem(NetworkIcon(int(i)), QString::fromLatin1(kNetworks[i]));
  }
  column->addStretch();
}

void TfrmRuleProp::BuildDataPackagePage() {
  TParts& p = *parts_;
  QWidget* page = p.DataPackagePage;
  auto* column = new QVBoxLayout(page);
  QGroupBox* content = Group("Content", page, column);
  QGridLayout* rows = Rows(content);
  p.memContent = new TByteMemo(kMaxContent, content);
  p.memContent->setObjectName(QStringLiteral("memContent"));
  // The memo and the notice span both grid columns, and the number rows follow beneath them.
  rows->addWidget(p.memContent, 0, 0, 1, 2);
  QLabel* note = Label("Notice: Use |<content>| for hexadecimal values (e.g. |FF A1|).", content);
  note->setObjectName(QStringLiteral("lbContentNotice"));
  note->setWordWrap(true);
  rows->addWidget(note, 1, 0, 1, 2);
  p.txtOffset = p.NumberBox("txtOffset", "Offset:", page, content, OffsetRange());
  AddRow(rows, "Offset:", p.txtOffset);
  p.txtDepth = p.NumberBox("txtDepth", "Depth:", page, content, DepthRange());
  AddRow(rows, "Depth:", p.txtDepth);

  QGroupBox* extended = Group("Extended", page, column);
  rows = Rows(extended);
  p.txtSeq = p.NumberBox("txtSeq", "SEQ Field:", page, extended, ByteSumRange());
  AddRow(rows, "SEQ Field:", p.txtSeq);
  p.txtAck = p.NumberBox("txtAck", "ACK Field:", page, extended, ByteSumRange());
  AddRow(rows, "ACK Field:", p.txtAck);
  p.txtTTL = p.NumberBox("txtTTL", "TTL Field:", page, extended, TtlRange());
  AddRow(rows, "TTL Field:", p.txtTTL);
  column->addStretch();
}

void TfrmRuleProp::BuildOptionalPage() {
  TParts& p = *parts_;
  QWidget* page = p.OptionalPage;
  auto* column = new QVBoxLayout(page);
  QGroupBox* classtype = Group("Classtype", page, column);
  p.cmdClasstype = new QComboBox(classtype);
  p.cmdClasstype->setObjectName(QStringLiteral("cmdClasstype"));
  p.cmdClasstype->setEditable(true);
  // With NoInsert, a typed class type is used as typed but never added to the list.
  p.cmdClasstype->setInsertPolicy(QComboBox::NoInsert);
  for (const char* name : kClasstypes) p.cmdClasstype->addItem(QString::fromLatin1(name));
  // No class type is chosen at first; LoadRule puts the rule's text in.
  p.cmdClasstype->setCurrentIndex(-1);
  p.cmdClasstype->lineEdit()->setMaxLength(kMaxClasstype);
  p.cmdClasstype->lineEdit()->setValidator(new TCp1252Validator(p.cmdClasstype));
  // Completing is a help, never a change: a class type typed in another case stays as typed.
  p.cmdClasstype->completer()->setCaseSensitivity(Qt::CaseSensitive);
  (new QVBoxLayout(classtype))->addWidget(p.cmdClasstype);

  QGroupBox* features = Group("Features", page, column);
  auto* featureRows = new QVBoxLayout(features);
  p.CheckBox1 = new QCheckBox(QStringLiteral("Deactivate Content Case sensitive"), features);
  p.CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  p.CheckBox2 = new QCheckBox(QStringLiteral("Check if Source IP is Destination IP"), features);
  p.CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  featureRows->addWidget(p.CheckBox1);
  featureRows->addWidget(p.CheckBox2);

  QGroupBox* alert = Group("Alert", page, column);
  auto* alertRows = new QVBoxLayout(alert);
  alertRows->addWidget(Label("When rule is encountering do follow alert:", alert));
  p.cmdAlertMode = new QComboBox(alert);
  p.cmdAlertMode->setObjectName(QStringLiteral("cmdAlertMode"));
  for (const char* text : kAlertModes) p.cmdAlertMode->addItem(QString::fromLatin1(text));
  p.cmdAlertMode->setCurrentIndex(-1);
  alertRows->addWidget(p.cmdAlertMode);

  QGroupBox* reference = Group("Reference", page, column);
  auto* referenceRow = new QHBoxLayout(reference);
  referenceRow->addWidget(Label("URL:", reference));
  p.txtRefUrl = new QLineEdit(reference);
  p.txtRefUrl->setObjectName(QStringLiteral("txtRefUrl"));
  p.txtRefUrl->setMaxLength(kMaxReference);
  p.txtRefUrl->setValidator(new TCp1252Validator(p.txtRefUrl));
  referenceRow->addWidget(p.txtRefUrl, 1);

  auto* goTo = new QPushButton(QStringLiteral("Go to Reference"), page);
  goTo->setObjectName(QStringLiteral("btnGoToReference"));
  // Without auto-default this button never becomes the one that Return presses.
  goTo->setAutoDefault(false);
  connect(goTo, &QPushButton::clicked, this, [this] { GoToReference(); });
  auto* goToRow = new QHBoxLayout;
  goToRow->addStretch();
  goToRow->addWidget(goTo);
  column->addLayout(goToRow);
  column->addStretch();
}

TfrmRuleProp::~TfrmRuleProp() {
  // parts_ is owned by the dialog alone; the widgets it points to go with their Qt parents.
  delete parts_;
}

bool TfrmRuleProp::Confirmed() const {
  return parts_->Confirmed;
}

void TfrmRuleProp::LoadRule(const TIdsRule& rule) {
  TParts& p = *parts_;
  // The SID is shown in full. A negative one shows with its sign, though the key filter lets no
  // "-" be typed.
  p.txtSID->setText(QString::number(rule.Sid));
  p.txtMsg->setText(FromCp1252(rule.Msg));
  // A segment value beyond the list shows no choice, so InputPasses asks for one before Ok can
  // store.
  p.cmdSource->setCurrentIndex(rule.Source < kNetworks.size() ? rule.Source : -1);
  p.cmdDest->setCurrentIndex(rule.Dest < kNetworks.size() ? rule.Dest : -1);
  // Ports are shown with "!" for negation, the form the port boxes accept and PortOf reads back.
  p.txtSourcePort->setText(PortText(rule.SourcePortmode, rule.SourcePortFrom, rule.SourcePortEnd));
  p.txtDestPort->setText(PortText(rule.DestPortmode, rule.DestPortFrom, rule.DestPortEnd));
  // Set as edit text, so a class type that is not in the list still shows.
  p.cmdClasstype->setEditText(FromCp1252(rule.Classtype));

  // The name is compared with the list names, ignoring case. Without a name table the number text,
  // for example "6", never equals "TCP", so the list shows no choice and the operator must pick
  // one. The same happens for a protocol that is not in the list.
  const std::string name =
      p.Names ? p.Names->NameOf(rule.Protocol) : std::to_string(int(rule.Protocol));
  int protocol = -1;
  for (size_t i = 0; i < kProtocols.size(); ++i)
    if (FromCp1252(name).compare(QLatin1String(kProtocols[i].Name), Qt::CaseInsensitive) == 0)
      protocol = int(i);
  p.cmdProtocol->setCurrentIndex(protocol);

  p.memContent->SetBytes(rule.Content);
  // A zero shows as "0", the idle text, which the filter clears when the box is entered.
  p.txtTTL->setText(QString::number(rule.TTL));
  p.txtSeq->setText(QString::number(rule.Seq));
  p.txtAck->setText(QString::number(rule.Ack));
  p.txtDepth->setText(QString::number(rule.Depth));
  p.txtOffset->setText(QString::number(rule.Offset));
  p.txtRefUrl->setText(FromCp1252(rule.Reference));
  // An alert mode beyond the six entries shows no choice.
  p.cmdAlertMode->setCurrentIndex(rule.AlertMode < kAlertModes.size() ? rule.AlertMode : -1);
  // Only the value 1 ticks either box.
  p.CheckBox1->setChecked(rule.Nocase == 1);
  p.CheckBox2->setChecked(rule.Sameip == 1);
}

void TfrmRuleProp::StoreRule(TIdsRule& rule) const {
  const TParts& p = *parts_;
  // Filled in a copy, so that a box that cannot be read leaves the rule as it was.
  TIdsRule r = rule;
  // Fields that the dialog has no box for keep the values copied from the rule.
  r.Msg = Bytes(p.txtMsg->text());
  r.Sid = NumberOf(p.txtSID);
  r.TTL = NumberOf(p.txtTTL);
  r.Seq = NumberOf(p.txtSeq);
  r.Ack = NumberOf(p.txtAck);
  r.Offset = NumberOf(p.txtOffset);
  r.Depth = NumberOf(p.txtDepth);
  r.Content = p.memContent->Bytes();
  // A list with no choice leaves the field the rule already had.
  if (const int i = p.cmdProtocol->currentIndex(); i >= 0)
    r.Protocol = kProtocols[size_t(i)].Number;
  if (const int i = p.cmdSource->currentIndex(); i >= 0) r.Source = uint8_t(i);
  if (const int i = p.cmdDest->currentIndex(); i >= 0) r.Dest = uint8_t(i);
  const TPortTest source = PortOf(p.txtSourcePort);
  r.SourcePortmode = source.Mode;
  r.SourcePortFrom = source.From;
  r.SourcePortEnd = source.End;
  const TPortTest dest = PortOf(p.txtDestPort);
  r.DestPortmode = dest.Mode;
  r.DestPortFrom = dest.From;
  r.DestPortEnd = dest.End;
  r.Nocase = p.CheckBox1->isChecked() ? 1 : 0;
  r.Sameip = p.CheckBox2->isChecked() ? 1 : 0;
  // The editable list's current text is what the operator typed, whether it is listed or not.
  r.Classtype = Bytes(p.cmdClasstype->currentText());
  r.Reference = Bytes(p.txtRefUrl->text());
  const int alert = p.cmdAlertMode->currentIndex();
  // With no alert mode chosen, the rule gets amUnset.
  r.AlertMode = alert >= 0 ? uint8_t(alert) : uint8_t(amUnset);
  rule = std::move(r);
}

// Shows the page that holds the box, warns, then focuses the box. It returns false so that a check
// can end with return Refuse(...).
bool TfrmRuleProp::Refuse(QWidget* page, QWidget* box, const QString& text) {
  parts_->Pages->setCurrentWidget(page);
  ShowWarning(this, text);
  // The number box filter counts OtherFocusReason as a move within the window, so a filtered box
  // that shows only its idle text is emptied for typing.
  box->setFocus(Qt::OtherFocusReason);
  return false;
}

// Returns true only when every check passes. The first problem found stops the checks and leaves
// the operator on that box.
bool TfrmRuleProp::InputPasses() {
  TParts& p = *parts_;
  // The three lists are checked first, in page order, and then the boxes.
  if (p.cmdProtocol->currentIndex() < 0)
    return Refuse(p.NetworkPage, p.cmdProtocol,
                  QStringLiteral("Please choose a protocol for this rule."));
  if (p.cmdSource->currentIndex() < 0)
    return Refuse(p.NetworkPage, p.cmdSource,
                  QStringLiteral("Please choose a source network segement."));
  if (p.cmdDest->currentIndex() < 0)
    return Refuse(p.NetworkPage, p.cmdDest,
                  QStringLiteral("Please choose a destination network segment."));
  // Every box is read here, so that storing after "Ok" cannot fail half-way.
  for (const TParts::TReadBox& b : p.ReadBoxes) {
    // The first box that fails is refused. Later boxes are not checked until Ok is pressed again.
    if (BoxPasses(b.Box, b.Port, b.Range)) continue;
    const QString text =
        b.Port
            ? QStringLiteral(
                  "The value of \"%1\" is not a port test that a frame can pass. "
                  "Use any, a port number from 0 to %2, N:M, :N or N:, each with "
                  "an optional \"!\" in front.")
                  .arg(b.Label)
                  .arg(kMaxPort)
            : QStringLiteral("The value of \"%1\" is not valid. Use %2.").arg(b.Label, b.Range.Use);
    return Refuse(b.Page, b.Box, text);
  }
  return true;
}

void TfrmRuleProp::OkClicked() {
  // Confirmed is set before accept, so a caller that reads Confirmed() once the dialog closes sees
  // it.
  if (!InputPasses()) return;
  parts_->Confirmed = true;
  accept();
}

void TfrmRuleProp::GoToReference() {
  const QString text = parts_->txtRefUrl->text();
  // An empty reference does nothing, and no warning is shown.
  if (text.isEmpty()) return;
  // References come from imported rule files: only a web page may be handed to the desktop.
  const QUrl url(text);
  if (!IsWebAddress(url)) {
    // Shown as written, so that the operator recognises it; the box holds 255 characters at most.
    ShowWarning(this, QStringLiteral("The reference \"%1\" is not a web address (http:// or "
                                     "https://) and is not opened.")
                          .arg(text));
    return;
  }
  try {
    // A failure to open is shown as a warning with the exception's text, and the dialog stays
    // open.
    OpenOnDesktop(url);
  } catch (const std::exception& e) {
    ShowWarning(this, FromUtf8Or1252(e.what()));
  }
}

}  // namespace tarn
