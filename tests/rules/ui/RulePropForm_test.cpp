// The rule dialog: its pages and lists, the copy of a rule in and out, the checks on "Ok" (a
// refused box keeps the dialog open on its page), the number boxes' typing rules and the
// reference, which reaches the desktop only as a web address.
#include "rules/ui/RulePropForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "analysis/ProtocolNames.h"
#include "support/TempDir.h"
#include "widgets/DesktopOpen.h"
#include "widgets/ItemIconDelegate.h"

using namespace tarn;

namespace {

const std::string kNamesFile = std::string(TARN_DATA_DIR) + "/" + kProtocolNamesFile;

template <typename T>
T* Control(const TfrmRuleProp& form, const char* name) {
  T* control = form.findChild<T*>(QString::fromLatin1(name));
  if (!control) qFatal("no control %s", name);
  return control;
}

QLineEdit* Edit(const TfrmRuleProp& form, const char* name) {
  return Control<QLineEdit>(form, name);
}
QComboBox* List(const TfrmRuleProp& form, const char* name) {
  return Control<QComboBox>(form, name);
}
QTabWidget* Pages(const TfrmRuleProp& form) {
  return form.findChild<QTabWidget*>();
}

// Types text as the keyboard would, also characters beyond Latin-1.
void Type(QWidget* box, const QString& text) {
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), {});
}

// A memo's text as shown, with "\n" for a line break; unlike toPlainText, a no-break space stays.
QString Shown(const QPlainTextEdit* memo) {
  // toRawText keeps U+00A0 and marks block breaks with U+2029, which is turned into "\n". The
  // content "no\xA0break" therefore reads back as "no", a no-break space and "break", where
  // toPlainText would give an ordinary space.
  return memo->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// What a message box showed before it was closed.
struct TShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  Qt::TextFormat Format = Qt::AutoText;
};

// Closes the message box that the next command brings up and records it. A command that brings
// none up leaves Shown empty once the pending events have run.
class TBoxCatcher {
 public:
  // The zero-delay timer fires on the next event-loop turn. If the command opens a modal box, that
  // turn happens inside the box's own loop, so the box is the active modal widget and gets
  // recorded and accepted.
  TBoxCatcher() {
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // The title, text, icon and format are read before accept closes the box, so a test can
      // check them afterwards.
      Shown = TShownBox{box->windowTitle(), box->text(), box->icon(), box->textFormat()};
      box->accept();
    });
  }
  // Running pending events here makes the timer fire while this object is still alive, since the
  // lambda captures this. With no box shown, it finds no modal widget and leaves Shown empty.
  ~TBoxCatcher() { QCoreApplication::processEvents(); }
  std::optional<TShownBox> Shown;
};

// Presses "Ok" and returns the warning it brought up, if any.
std::optional<TShownBox> PressOk(TfrmRuleProp& form) {
  // The catcher is built before the click, so its timer is already queued when the warning box
  // starts its modal loop.
  TBoxCatcher catcher;
  Control<QPushButton>(form, "btnOk")->click();
  // The return copies Shown before the catcher's destructor runs. Events are processed here so
  // that, when no box appeared, the timer has already run and the empty result is final.
  QCoreApplication::processEvents();
  return catcher.Shown;
}

// Index 0 of each list is TCP, Any and Any. This satisfies the three list checks on "Ok" without
// touching any other field.
void ChooseNetworkLists(TfrmRuleProp& form) {
  List(form, "cmdProtocol")->setCurrentIndex(0);
  List(form, "cmdSource")->setCurrentIndex(0);
  List(form, "cmdDest")->setCurrentIndex(0);
}

// Sets most fields away from their defaults. It includes bytes above 127 in Msg and Content,
// negated source and destination ports, and AlertMode amUnset, which leaves the alert list with no
// item chosen.
TIdsRule FullRule() {
  TIdsRule r;
  r.Sid = 1001;
  r.Msg = "caf\xE9 \x80 attack";
  r.Protocol = 6;
  r.Source = segExternal;
  r.Dest = segInternal;
  r.SourcePortmode = 11;
  r.SourcePortFrom = 80;
  r.DestPortmode = 12;
  r.DestPortFrom = 80;
  r.DestPortEnd = 90;
  r.Content = "|FF A1|GET \xE4";
  r.Offset = 4;
  r.Depth = 12;
  r.Seq = 517;
  r.Ack = 1020;  // four bytes of 255
  r.TTL = 64;
  r.Classtype = "imported-kind";
  r.Nocase = 1;
  r.Sameip = 1;
  r.Reference = "http://example.com/info?id=1";
  r.AlertMode = amUnset;
  return r;
}

class TDesktopStandIn {
 public:
  TDesktopStandIn() {
    // SetDesktopOpener returns the opener it replaces; it is kept so the destructor can put it
    // back. The new opener records each URL and reports success without launching anything.
    previous_ = SetDesktopOpener([this](const QUrl& url) {
      Opened << url;
      return true;
    });
  }
  ~TDesktopStandIn() { SetDesktopOpener(previous_); }
  QList<QUrl> Opened;

 private:
  TDesktopOpener previous_;
};

}  // namespace

// Anything that bypasses the desktop stand-in and reaches Qt's own opener lands here.
class TLeakCatcher : public QObject {
  Q_OBJECT
 public:
  // Filled by Open for any of the schemes registered in initTestCase. cleanup requires it to be
  // empty after each test function.
  QList<QUrl> Leaked;
 public slots:
  void Open(const QUrl& url) { Leaked << url; }
};

class RulePropFormTest : public QObject {
  Q_OBJECT
  TLeakCatcher leaks_;
  // file and javascript are registered as well as the web schemes, so a refused reference that
  // still reached QDesktopServices::openUrl would be caught.
  const QStringList schemes_{"http", "https", "file", "javascript"};

 private slots:
  void initTestCase() {
    // With a handler set for a scheme, QDesktopServices::openUrl calls the named slot instead of
    // the system, so no browser or file opens during the tests.
    for (const QString& s : schemes_) QDesktopServices::setUrlHandler(s, &leaks_, "Open");
  }
  void cleanupTestCase() {
    for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
  }
  // Runs after every test function, so a URL reaching Qt's opener fails the function that caused
  // it.
  void cleanup() { QCOMPARE(leaks_.Leaked, QList<QUrl>()); }

  void pagesControlsAndInitialTexts() {
    // A null protocol-name table; the lists and texts tested here do not depend on it.
    TfrmRuleProp form(nullptr);
    QCOMPARE(form.windowTitle(), QString("Rule Properties"));
    QCOMPARE(form.size(), QSize(387, 441));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QTabWidget* pages = Pages(form);
    QCOMPARE(pages->count(), 3);
    QCOMPARE(QStringList({pages->tabText(0), pages->tabText(1), pages->tabText(2)}),
             QStringList({"Network", "Data Package", "Optional"}));
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(Control<QPushButton>(form, "btnOk")->isDefault());
    QCOMPARE(Control<QPushButton>(form, "btnOk")->text(), QString("Ok"));
    QCOMPARE(Control<QPushButton>(form, "btnCancel")->text(), QString("&Cancel"));
    QVERIFY(!form.Confirmed());

    // The idle texts: "0" for the number boxes and "any" for the two port boxes.
    for (const char* name : {"txtSID", "txtOffset", "txtDepth", "txtSeq", "txtAck", "txtTTL"})
      QCOMPARE(Edit(form, name)->text(), QString("0"));
    for (const char* name : {"txtSourcePort", "txtDestPort"})
      QCOMPARE(Edit(form, name)->text(), QString("any"));
    QCOMPARE(Edit(form, "txtMsg")->maxLength(), 64);
    QCOMPARE(Edit(form, "txtRefUrl")->maxLength(), 255);
    QCOMPARE(List(form, "cmdClasstype")->lineEdit()->maxLength(), 32);
    QVERIFY(List(form, "cmdClasstype")->currentText().isEmpty());
    QVERIFY(Control<QPlainTextEdit>(form, "memContent")->toPlainText().isEmpty());
    QCOMPARE(Control<QLabel>(form, "lbContentNotice")->text(),
             QString("Notice: Use |<content>| for hexadecimal values (e.g. |FF A1|)."));
    QCOMPARE(Control<QCheckBox>(form, "CheckBox1")->text(),
             QString("Deactivate Content Case sensitive"));
    QCOMPARE(Control<QCheckBox>(form, "CheckBox2")->text(),
             QString("Check if Source IP is Destination IP"));
    QVERIFY(!Control<QCheckBox>(form, "CheckBox1")->isChecked());
    QVERIFY(!Control<QCheckBox>(form, "CheckBox2")->isChecked());

    for (const char* name : {"cmdProtocol", "cmdSource", "cmdDest", "cmdAlertMode"}) {
      // No item is chosen at first, so "Ok" on a new rule must run the list checks.
      QCOMPARE(List(form, name)->currentIndex(), -1);
      QVERIFY(!List(form, name)->isEditable());
    }
    QCOMPARE(Items(List(form, "cmdProtocol")), QStringList({"TCP", "UDP", "IP", "ICMP"}));
    QCOMPARE(Items(List(form, "cmdSource")), QStringList({"Any", "External", "Internal"}));
    QCOMPARE(Items(List(form, "cmdDest")), Items(List(form, "cmdSource")));
    QCOMPARE(Items(List(form, "cmdAlertMode")),
             QStringList({"Use default alert", "Mark alert with red font color",
                          "Mark alert with green font color",
                          "Mark alert with red alert icon and red font color",
                          "Mark alert as virus", "Mark alert as trojan"}));
    const QStringList classtypes = Items(List(form, "cmdClasstype"));
    // The class-type list is long, so only its size, both ends and a middle stretch are checked.
    // The odd item "suspicious-login An attempted" is compared as it stands.
    QCOMPARE(classtypes.size(), 30);
    QCOMPARE(classtypes.mid(0, 3),
             QStringList({"attempted-admin", "attempted-user", "shellcode-detect"}));
    QCOMPARE(classtypes.mid(18, 3),
             QStringList({"suspicious-filename-detect", "suspicious-login An attempted",
                          "system-call-detect"}));
    QCOMPARE(classtypes.last(), QString("unknown"));
    QVERIFY(List(form, "cmdClasstype")->isEditable());

    // Each protocol and network item has a picture, and no two of one list look alike.
    for (const char* name : {"cmdProtocol", "cmdSource"}) {
      QComboBox* list = List(form, name);
      QList<QImage> looks;
      for (int i = 0; i < list->count(); ++i) {
        // Each icon is rendered at 16 by 16 and compared as an image, so two items with the same
        // picture would be caught even if their icons were distinct objects.
        const QImage look = list->itemIcon(i).pixmap(16, 16).toImage();
        QVERIFY(!look.isNull());
        QVERIFY(!looks.contains(look));
        looks << look;
      }
    }
  }

  void itemsAreDrawnWithTheirIconAndTextFrom25Pixels() {
    TfrmRuleProp form(nullptr);
    QComboBox* list = List(form, "cmdSource");
    auto* delegate = dynamic_cast<TItemIconDelegate*>(list->itemDelegate());
    QVERIFY(delegate);
    // The rect is offset from the image corner, so every position below is checked relative to the
    // rect, not to the image.
    const QRect rect(10, 20, 160, 20);
    for (bool selected : {false, true}) {
      QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
      // The black fill marks pixels the delegate did not paint. The pixel just left of the rect
      // must stay black, showing that painting stays inside the rect.
      image.fill(Qt::black);
      QStyleOptionViewItem option;
      option.rect = rect;
      option.palette = list->palette();
      option.font = list->font();
      option.fontMetrics = QFontMetrics(list->font());
      if (selected) option.state |= QStyle::State_Selected;
      {
        QPainter painter(&image);
        delegate->paint(&painter, option, list->model()->index(0, 0));
      }
      // An unselected item is painted on white; a selected one on the list palette's Highlight
      // colour.
      const QColor background =
          selected ? list->palette().color(QPalette::Highlight) : QColor(Qt::white);
      QCOMPARE(image.pixelColor(rect.topLeft()), background);
      QCOMPARE(image.pixelColor(rect.bottomRight()), background);
      QCOMPARE(image.pixelColor(rect.left() - 1, rect.top()), QColor(Qt::black));

      // The icon sits at (2, 1) from the corner: the same picture drawn there alone.
      QImage expected(16, 16, QImage::Format_ARGB32_Premultiplied);
      expected.fill(background);
      {
        QPainter painter(&expected);
        list->itemIcon(0).paint(&painter, QRect(0, 0, 16, 16));
      }
      QCOMPARE(image.copy(rect.left() + 2, rect.top() + 1, 16, 16), expected);

      // Text ink only from 25 pixels on.
      bool inkBefore25 = false, inkAfter25 = false;
      // With rect.left() at 10, columns 29 to 34 must hold only background, and some column from
      // 35 to 168 must differ. The icon ends at column 27, and the loop stops before rect.right(),
      // which is 169.
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left() + 19; x < rect.left() + 25; ++x)
          inkBefore25 |= image.pixelColor(x, y) != background;
        for (int x = rect.left() + 25; x < rect.right(); ++x)
          inkAfter25 |= image.pixelColor(x, y) != background;
      }
      QVERIFY(!inkBefore25);
      QVERIFY(inkAfter25);
    }
  }

  void loadThenOkThenStoreGivesTheRuleBack() {
    // Real protocol names are loaded so that numbers 1, 4, 6 and 17 select ICMP, IP, TCP and UDP.
    const TProtocolNames names(kNamesFile);
    struct TCase {
      const char* What;
      TIdsRule Rule;
      const char* SourcePort;
      const char* DestPort;
      const char* Protocol;
    };
    std::vector<TCase> cases;
    // Each case gives the texts the port boxes and protocol list must show after LoadRule, then
    // requires StoreRule to give back a rule equal to the one loaded.
    cases.push_back({"negated port, negated range, alert 255, unknown class type", FullRule(),
                     "!80", "!80:90", "TCP"});
    TIdsRule bounds;
    bounds.Protocol = 1;
    bounds.SourcePortmode = 3;
    bounds.SourcePortFrom = 0;
    bounds.DestPortmode = 4;
    bounds.DestPortFrom = 65535;
    bounds.AlertMode = amTrojan;
    // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    bounds.Sid = -2147483647 - 1;
    bounds.TTL = 255;
    bounds.Seq = 1;
    bounds.Offset = 262109;  // the last byte of the longest frame libpcap captures
    bounds.Depth = 2147483647;
    cases.push_back({"upper and lower bounds, ICMP, trojan", bounds, ":0", "65535:", "ICMP"});
    // Values no frame carries, in tests that frames still pass: kept as the file holds them.
    TIdsRule imported;
    imported.Protocol = 6;
    imported.SourcePortmode = 11;
    imported.SourcePortFrom = 70000;
    imported.DestPortmode = 2;
    imported.DestPortFrom = 1024;
    imported.DestPortEnd = 70000;
    imported.Offset = -3;  // counts as 1
    imported.Sid = 2147483647;
    cases.push_back({"port numbers beyond 65535 in passable tests, negative offset", imported,
                     "!70000", "1024:70000", "TCP"});
    TIdsRule plain;
    plain.Protocol = 17;
    plain.SourcePortmode = 10;
    plain.DestPortmode = 1;
    plain.DestPortFrom = 53;
    plain.Classtype = "attempted-dos";
    plain.AlertMode = amDefault;
    cases.push_back({"negated any, single port, listed class type", plain, "!any", "53", "UDP"});
    TIdsRule ip;
    ip.Protocol = 4;
    ip.Source = segInternal;
    ip.DestPortmode = 2;
    ip.DestPortFrom = 1;
    ip.DestPortEnd = 65535;
    ip.AlertMode = amRedIcon;
    cases.push_back({"IP, range", ip, "any", "1:65535", "IP"});

    for (const TCase& c : cases) {
      // A fresh form per case, so nothing chosen or typed in one case carries into the next.
      TfrmRuleProp form(&names);
      form.LoadRule(c.Rule);
      QCOMPARE(Edit(form, "txtSourcePort")->text(), QString(c.SourcePort));
      QCOMPARE(Edit(form, "txtDestPort")->text(), QString(c.DestPort));
      QCOMPARE(List(form, "cmdProtocol")->currentText(), QString(c.Protocol));
      QCOMPARE(List(form, "cmdClasstype")->currentText(), QString::fromLatin1(c.Rule.Classtype));
      // The alert list has six items, so a mode above 5 must leave nothing chosen rather than a
      // wrong item.
      QCOMPARE(List(form, "cmdAlertMode")->currentIndex(),
               c.Rule.AlertMode > 5 ? -1 : int(c.Rule.AlertMode));
      // No warning may appear: every value here, including the out-of-range ones, must pass the
      // "Ok" checks.
      QVERIFY2(!PressOk(form), c.What);
      QVERIFY2(form.Confirmed(), c.What);
      TIdsRule stored;
      // Msg is preset so that StoreRule must write it even when the loaded rule's Msg is empty, as
      // in most cases.
      stored.Msg = "something else";
      form.StoreRule(stored);
      QVERIFY2(stored == c.Rule, c.What);
    }
  }

  void textsShowAsWindows1252AndRefuseWhatOneByteCannotHold() {
    TfrmRuleProp form(nullptr);
    const TIdsRule rule = FullRule();
    form.LoadRule(rule);
    // The loaded bytes are read as Windows-1252: 0xE9 shows as é and 0x80 as €.
    QCOMPARE(Edit(form, "txtMsg")->text(), QString::fromUtf8("café € attack"));
    QCOMPARE(Control<QPlainTextEdit>(form, "memContent")->toPlainText(),
             QString::fromUtf8("|FF A1|GET ä"));
    QLineEdit* msg = Edit(form, "txtMsg");
    msg->clear();
    // € has a one-byte code and is kept; ✓ has none and is dropped, character by character as
    // typed.
    Type(msg, QString::fromUtf8("a€b✓c"));
    QCOMPARE(msg->text(), QString::fromUtf8("a€bc"));
    auto* memo = Control<QPlainTextEdit>(form, "memContent");
    memo->clear();
    Type(memo, QString::fromUtf8("x€✓y"));
    QCOMPARE(memo->toPlainText(), QString::fromUtf8("x€y"));
    // Unlike typed keys, an insertion of several characters is refused whole if any one of them
    // cannot be held, so neither "1" nor "2" lands.
    memo->insertPlainText(QString::fromUtf8("1✓2"));  // one edit: refused as a whole
    QCOMPARE(memo->toPlainText(), QString::fromUtf8("x€y"));
    ChooseNetworkLists(form);
    QVERIFY(!PressOk(form));
    TIdsRule stored;
    form.StoreRule(stored);
    // The literal is split so that "bc" is not read as more hex digits of the \x80 escape; € is
    // stored as byte 0x80.
    QCOMPARE(QByteArray::fromStdString(stored.Msg), QByteArray("a\x80"
                                                               "bc"));
    QCOMPARE(QByteArray::fromStdString(stored.Content), QByteArray("x\x80y"));
  }

  // A content comes back from "Ok" with its bytes as they were: line breaks of every kind,
  // no-break spaces, every byte value. CR LF shows as the memo's line break; a lone CR or LF
  // shows as its mark, so that it is not taken for one.
  void contentBytesComeBackFromAnUnchangedOk() {
    // Two 128-byte strings, which together hold each byte value 0 to 255 once. 128 bytes is also
    // the most the content can hold.
    std::string low, high;
    for (int b = 0; b < 128; ++b) {
      low += static_cast<char>(b);
      high += static_cast<char>(b + 128);
    }
    struct TCase {
      std::string Content;
      const char* Shown;  // UTF-8; null: not compared
    };
    const TCase cases[] = {
        {"USER x\r\nPASS y\r\n", "USER x\nPASS y\n"},
        {"a\rb", "a\u21B5b"},
        {"a\nb", "a\u2193b"},
        {"\r\r\n\n\r", "\u21B5\n\u2193\u21B5"},
        {"no\xA0"
         "break",
         "no\u00A0break"},
        {std::string(126, 'x') + "\r\n", nullptr},  // 128 bytes: the line break counts two
        {low, nullptr},
        {high, nullptr},
    };
    const TProtocolNames names(kNamesFile);
    for (const TCase& c : cases) {
      TfrmRuleProp form(&names);
      // FullRule keeps every other field valid, so "Ok" can only be refused because of the content
      // under test.
      TIdsRule rule = FullRule();
      rule.Content = c.Content;
      form.LoadRule(rule);
      if (c.Shown)
        QCOMPARE(Shown(Control<QPlainTextEdit>(form, "memContent")), QString::fromUtf8(c.Shown));
      // "Ok" must accept the content unchanged. StoreRule must then give back the same bytes,
      // whatever the memo showed for lone CR, lone LF or control bytes.
      QVERIFY(!PressOk(form));
      TIdsRule stored;
      form.StoreRule(stored);
      QCOMPARE(QByteArray::fromStdString(stored.Content), QByteArray::fromStdString(c.Content));
    }
  }

  // What the operator types is kept as typed. Enter gives CR LF, two of the content's 128 bytes;
  // a break that does not fit is not put in, and a paste keeps what fits of it.
  void typedLineBreaksAreCrLfAndCountTwoBytes() {
    struct TCase {
      std::string Loaded;
      const char* Typed;  // "\n" presses Enter
      std::string Stored;
    };
    // 127 bytes leaves room for one more byte but not for the two of an Enter. 126 plus an Enter
    // fills all 128, after which a typed "y" is refused.
    const std::string x126(126, 'x'), x127(127, 'x');
    const TCase cases[] = {
        {"", "a\nb", "a\r\nb"},
        {"a\nb", "\nc", "a\nb\r\nc"},  // the lone LF stays one
        {"a\r\nb", "\n\n", "a\r\nb\r\n\r\n"},
        {x127, "\n", x127},
        {x127, "\ny", x127 + "y"},
        {x126, "\ny", x126 + "\r\n"},
    };
    for (const TCase& c : cases) {
      TfrmRuleProp form(nullptr);
      TIdsRule rule;
      rule.Content = c.Loaded;
      form.LoadRule(rule);
      auto* memo = Control<QPlainTextEdit>(form, "memContent");
      // The cursor goes to the end so typed keys append to the loaded content.
      memo->moveCursor(QTextCursor::End);
      for (const char* k = c.Typed; *k; ++k)
        *k == '\n' ? QTest::keyClick(memo, Qt::Key_Return) : Type(memo, QString(QLatin1Char(*k)));
      TIdsRule stored;
      form.StoreRule(stored);
      QCOMPARE(QByteArray::fromStdString(stored.Content), QByteArray::fromStdString(c.Stored));
    }

    // "a\r\nb" is 4 bytes, so a paste of 200 letters after the "a" keeps only 124 of them,
    // bringing the content to exactly 128 bytes.
    TfrmRuleProp form(nullptr);
    TIdsRule rule;
    rule.Content = "a\r\nb";
    form.LoadRule(rule);
    auto* memo = Control<QPlainTextEdit>(form, "memContent");
    memo->moveCursor(QTextCursor::Start);
    // The cursor moves from the start past "a", so the paste lands between "a" and the line break.
    memo->moveCursor(QTextCursor::Right);
    memo->insertPlainText(QString(200, QLatin1Char('z')));
    TIdsRule stored;
    form.StoreRule(stored);
    QCOMPARE(QByteArray::fromStdString(stored.Content), "a" + QByteArray(124, 'z') + "\r\nb");
  }

  void newRuleOkWithoutTheOptionalPage() {
    TfrmRuleProp form(nullptr);
    ChooseNetworkLists(form);
    QVERIFY(!PressOk(form));
    QVERIFY(form.Confirmed());
    TIdsRule stored;
    // Fields on the Optional page are preset to other values. Equality with expected shows
    // StoreRule overwrites them from the untouched page: alert amUnset, flags clear and class type
    // empty.
    stored.AlertMode = amVirus;
    stored.Nocase = stored.Sameip = 1;
    stored.Classtype = "old";
    form.StoreRule(stored);
    TIdsRule expected;
    // TCP, the first protocol item chosen by ChooseNetworkLists, stores as 6.
    expected.Protocol = 6;
    expected.AlertMode = amUnset;
    QVERIFY(stored == expected);
  }

  void protocolIsChosenByItsNameWithoutRegardToCase() {
    test::TTempDir dir;
    // A names file whose names differ from the list items only in case, plus "IPv4", which matches
    // no item.
    const TProtocolNames lower(dir.Write("lower.ini", "[prot]\n6=tcp\n4=IPv4\n17=Udp\n"));
    const TProtocolNames real(kNamesFile);
    struct TCase {
      const TProtocolNames* Names;
      uint8_t Protocol;
      int Selected;
    };
    const TCase cases[] = {
        {&lower, 6, 0},   {&lower, 17, 1}, {&lower, 4, -1},  // "IPv4" is none of the four
        {&real, 1, 3},    {&real, 0, -1},                    // an unrecognised import: 0
        {nullptr, 6, -1},                                    // the number itself: "6"
    };
    for (const TCase& c : cases) {
      TfrmRuleProp form(c.Names);
      TIdsRule rule;
      rule.Protocol = c.Protocol;
      form.LoadRule(rule);
      QCOMPARE(List(form, "cmdProtocol")->currentIndex(), c.Selected);
      // When a rule's protocol selects no item, "Ok" must refuse it as an unchosen protocol, even
      // when pressed from the Optional page.
      if (c.Selected >= 0) continue;
      Pages(form)->setCurrentIndex(2);
      const auto shown = PressOk(form);
      QVERIFY(shown);
      QCOMPARE(shown->Text, QString("Please choose a protocol for this rule."));
      QVERIFY(!form.Confirmed());
    }
  }

  void okChecksTheListsInOrderOnTheNetworkPage() {
    struct TCase {
      int Chosen;  // how many of protocol, source, destination are chosen
      const char* Text;
      const char* Focus;
    };
    const TCase cases[] = {
        {0, "Please choose a protocol for this rule.", "cmdProtocol"},
        {1, "Please choose a source network segement.", "cmdSource"},
        {2, "Please choose a destination network segment.", "cmdDest"},
    };
    for (const TCase& c : cases) {
      TfrmRuleProp form(nullptr);
      const char* lists[] = {"cmdProtocol", "cmdSource", "cmdDest"};
      // The first Chosen lists get item 1, so the first unchosen list is the one "Ok" must
      // complain about.
      for (int i = 0; i < c.Chosen; ++i) List(form, lists[i])->setCurrentIndex(1);
      // The form is shown and made active because focusWidget is only checked meaningfully in an
      // active window.
      form.show();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      // Starting from page 1 shows that a refusal switches back to the Network page.
      Pages(form)->setCurrentIndex(1);
      const auto shown = PressOk(form);
      QVERIFY(shown);
      QCOMPARE(shown->Title, QString("Warning"));
      QCOMPARE(shown->Icon, QMessageBox::Warning);
      QCOMPARE(shown->Text, QString(c.Text));
      QCOMPARE(Pages(form)->currentIndex(), 0);
      QCOMPARE(form.focusWidget(), List(form, c.Focus));
      QVERIFY(form.isVisible());
      QVERIFY(!form.Confirmed());
    }
  }

  // A box that cannot be read, or holds what no frame carries (the rule would be dead), is
  // refused with the values the box takes.
  void aBoxNoFrameCanPassKeepsTheDialogOpenOnItsPage() {
    struct TCase {
      const char* Box;
      const char* Pasted;
      int Page;
      const char* Label;
      const char* Takes;
      bool Readable;
    };
    const char* const kPort = "any, a port number from 0 to 65535";
    const char* const kByteSum = "a whole number from 0 to 1020";
    const char* const kTtl = "a whole number from 0 to 255";
    // Readable is false where the pasted text cannot be parsed as a number at all. It is true
    // where it parses but lies outside the values the box takes.
    const TCase cases[] = {
        {"txtSID", "abc", 0, "SID:", "a whole number from -2147483648 to 2147483647", false},
        {"txtSID", "2147483648", 0, "SID:", "a whole number from -2147483648 to 2147483647", false},
        {"txtTTL", "999", 1, "TTL Field:", kTtl, true},
        {"txtTTL", "256", 1, "TTL Field:", kTtl, true},
        {"txtTTL", "-1", 1, "TTL Field:", kTtl, true},
        {"txtTTL", "!", 1, "TTL Field:", kTtl, false},
        {"txtSeq", "1021", 1, "SEQ Field:", kByteSum, true},
        {"txtSeq", "99999999999", 1, "SEQ Field:", kByteSum, false},
        {"txtAck", "-1", 1, "ACK Field:", kByteSum, true},
        {"txtOffset", "262110", 1, "Offset:", "a whole number up to 262109", true},
        {"txtOffset", "1:2", 1, "Offset:", "a whole number up to 262109", false},
        {"txtDepth", "-1", 1, "Depth:", "a whole number from 0 to 2147483647", true},
        {"txtSourcePort", "8:0:1", 0, "Source Port:", kPort, false},
        {"txtDestPort", "80!", 0, "Destination Port:", kPort, false},
        {"txtDestPort", "!:", 0, "Destination Port:", kPort, false},
        {"txtSourcePort", "2147483648", 0, "Source Port:", kPort, false},
        {"txtSourcePort", "70000", 0, "Source Port:", kPort, true},
        {"txtDestPort", "70000:", 0, "Destination Port:", kPort, true},
        {"txtDestPort", "90:80", 0, "Destination Port:", kPort, true},
        {"txtDestPort", "!0:65535", 0, "Destination Port:", kPort, true},
        {"txtSourcePort", "!:65535", 0, "Source Port:", kPort, true},
    };
    const TProtocolNames names(kNamesFile);
    for (const TCase& c : cases) {
      // Identifies the failing case in QVERIFY2 messages.
      const QByteArray what = QByteArray(c.Box) + " " + c.Pasted;
      TfrmRuleProp form(&names);
      form.LoadRule(FullRule());
      form.show();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      QLineEdit* box = Edit(form, c.Box);
      box->selectAll();
      QGuiApplication::clipboard()->setText(QString::fromLatin1(c.Pasted));
      // Pasting from the clipboard bypasses the keyboard filter, so letters, a leading "-" or
      // several colons still reach the box. The next comparison confirms the text landed whole.
      box->paste();  // what the box's context menu does
      QCOMPARE(box->text(), QString::fromLatin1(c.Pasted));
      // The Optional page is shown before "Ok", so the refusal must switch to the box's own page
      // and focus the box.
      Pages(form)->setCurrentIndex(2);

      const auto shown = PressOk(form);
      QVERIFY2(shown, what);
      QCOMPARE(shown->Title, QString("Warning"));
      QCOMPARE(shown->Icon, QMessageBox::Warning);
      QVERIFY2(shown->Text.contains(QString("\"%1\"").arg(c.Label)), qPrintable(shown->Text));
      QVERIFY2(shown->Text.contains(QString::fromLatin1(c.Takes)), qPrintable(shown->Text));
      // Only the SID, never matched, takes every number the file can hold.
      QCOMPARE(shown->Text.contains("-2147483648"), qstrcmp(c.Box, "txtSID") == 0);
      QVERIFY2(form.isVisible(), what);
      QVERIFY(!form.Confirmed());
      QCOMPARE(Pages(form)->currentIndex(), c.Page);
      QCOMPARE(form.focusWidget(), box);

      // An editor that stores an unreadable box anyway keeps its rule whole.
      if (c.Readable) continue;
      // Msg is set to a value the form does not hold. Comparing with before after the throw
      // requires that no field, Msg included, is written when a box cannot be read.
      TIdsRule rule = FullRule();
      rule.Msg = "before";
      const TIdsRule before = rule;
      QVERIFY_THROWS_EXCEPTION(EConvertError, form.StoreRule(rule));
      QVERIFY(rule == before);
    }
  }

  void numberBoxesTakeOnlyDigitsBangAndColonFromTheKeyboard() {
    TfrmRuleProp form(nullptr);
    for (const char* name : {"txtTTL", "txtDestPort"}) {
      QLineEdit* box = Edit(form, name);
      box->clear();
      // Only digits, "!" and ":" pass: "a1!b:2 -x.9" becomes "1!:29". The "-" is dropped even
      // though a pasted "-1" reaches the box.
      QTest::keyClicks(box, "a1!b:2 -x.9");
      QCOMPARE(box->text(), QString("1!:29"));
      QTest::keyClick(box, Qt::Key_Backspace);
      QCOMPARE(box->text(), QString("1!:2"));
      QTest::keyClick(box, Qt::Key_Home);
      QTest::keyClick(box, Qt::Key_Delete);
      QCOMPARE(box->text(), QString("!:2"));

      QGuiApplication::clipboard()->setText("55");
      box->selectAll();
      // Ctrl+X, Ctrl+V and Ctrl+C leave both the text "!:2" and the clipboard's "55" unchanged, so
      // a cut or paste shortcut would fail here.
      QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      QCOMPARE(box->text(), QString("!:2"));
      QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
      QCOMPARE(QGuiApplication::clipboard()->text(), QString("55"));
    }
    // Other boxes are not filtered.
    QLineEdit* msg = Edit(form, "txtMsg");
    // txtMsg keeps letters that the number boxes drop.
    QTest::keyClicks(msg, "ab1");
    QCOMPARE(msg->text(), QString("ab1"));
  }

  void idleTextsGoOnEnteringAndComeBackOnLeavingEmpty() {
    TfrmRuleProp form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLineEdit* other = Edit(form, "txtMsg");
    struct TCase {
      const char* Box;
      const char* Idle;
    };
    for (const TCase& c : {TCase{"txtSID", "0"}, TCase{"txtSourcePort", "any"}}) {
      QLineEdit* box = Edit(form, c.Box);
      // Entering a box that shows its idle text empties it; leaving it empty restores the idle
      // text.
      box->setFocus(Qt::TabFocusReason);
      QCOMPARE(box->text(), QString());
      other->setFocus(Qt::TabFocusReason);
      QCOMPARE(box->text(), QString(c.Idle));

      // Another text stays on entering; emptied, it gets the idle text back on leaving.
      box->setText("!8");
      box->setFocus(Qt::TabFocusReason);
      QCOMPARE(box->text(), QString("!8"));
      box->clear();
      other->setFocus(Qt::TabFocusReason);
      QCOMPARE(box->text(), QString(c.Idle));

      // The box's own context menu takes the focus for a moment: an emptied box stays empty so
      // that a paste lands in it as it is.
      box->setFocus(Qt::TabFocusReason);
      // A FocusOut with PopupFocusReason is what opening the box's context menu sends. The empty
      // box must not get its idle text back, or a paste would be appended to it.
      QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
      QApplication::sendEvent(box, &toMenu);
      QCOMPARE(box->text(), QString());
      other->setFocus(Qt::TabFocusReason);
    }
  }

  void anEmptyBoxLeftWithEnterStandsForItsIdleText() {
    TfrmRuleProp form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ChooseNetworkLists(form);
    Edit(form, "txtSID")->setFocus(Qt::TabFocusReason);
    Edit(form, "txtSID")->clear();
    Edit(form, "txtSourcePort")->clear();
    TBoxCatcher catcher;
    // Return in a line edit triggers the default button, "Ok", while txtSID still has focus and is
    // empty.
    QTest::keyClick(Edit(form, "txtSID"), Qt::Key_Return);
    QCoreApplication::processEvents();
    // No warning: the empty SID and source port are read as their idle texts "0" and "any".
    QVERIFY(!catcher.Shown);
    QVERIFY(form.Confirmed());
    TIdsRule stored;
    stored.Sid = 7;
    // Sid and SourcePortmode are preset to other values, so the zeros below show StoreRule wrote
    // the values the idle texts stand for.
    stored.SourcePortmode = 1;
    form.StoreRule(stored);
    QCOMPARE(stored.Sid, 0);
    QCOMPARE(stored.SourcePortmode, uint8_t(0));
  }

  void cancelEscapeAndTheCloseBoxLeaveItUnconfirmed() {
    for (int way = 0; way < 3; ++way) {
      TfrmRuleProp form(nullptr);
      ChooseNetworkLists(form);
      form.show();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      // Cancel button, Escape in a box, and the window's close box, one per pass; each must hide
      // the form unconfirmed.
      if (way == 0) Control<QPushButton>(form, "btnCancel")->click();
      if (way == 1) QTest::keyClick(Edit(form, "txtMsg"), Qt::Key_Escape);
      if (way == 2) form.close();
      QVERIFY(!form.isVisible());
      QVERIFY(!form.Confirmed());
    }
  }

  void goToReferenceOpensOnlyWebAddresses() {
    struct TCase {
      const char* Reference;
      bool Opened;
      bool Warned;
    };
    const TCase cases[] = {
        {"", false, false},
        {"http://example.com/bid/1", true, false},
        {"https://cve.example.org/?id=CVE-1999-1", true, false},
        {"file:///etc/passwd", false, true},
        {"javascript:alert(1)", false, true},
        {"attack-info", false, true},
        {"/usr/bin/xterm", false, true},
        {"http://", false, true},
        {"<b>x</b>", false, true},
    };
    for (const TCase& c : cases) {
      // Replaced for this case only and restored when it leaves scope, so opened URLs do not carry
      // between cases.
      TDesktopStandIn desktop;
      TfrmRuleProp form(nullptr);
      form.show();
      Edit(form, "txtRefUrl")->setText(QString::fromLatin1(c.Reference));
      std::optional<TShownBox> shown;
      {
        TBoxCatcher catcher;
        Control<QPushButton>(form, "btnGoToReference")->click();
        QCoreApplication::processEvents();
        shown = catcher.Shown;
      }
      // Only http and https addresses with a host reach the opener, once each and with the URL
      // exactly as typed. An empty reference does nothing at all, with no warning.
      QCOMPARE(desktop.Opened.size(), c.Opened ? 1 : 0);
      if (c.Opened) QCOMPARE(desktop.Opened[0], QUrl(QString::fromLatin1(c.Reference)));
      QCOMPARE(bool(shown), c.Warned);
      if (!shown) continue;
      QCOMPARE(shown->Title, QString("Warning"));
      // The warning uses plain text, so a reference such as "<b>x</b>" is shown as typed rather
      // than as markup, and the text check finds it.
      QCOMPARE(shown->Format, Qt::PlainText);
      QVERIFY2(shown->Text.contains(QString::fromLatin1(c.Reference)), qPrintable(shown->Text));
      QVERIFY(form.isVisible());
    }
  }
};

// QTEST_MAIN creates the QApplication and runs each private slot, calling cleanup after each test
// function.
QTEST_MAIN(RulePropFormTest)
#include "RulePropForm_test.moc"
