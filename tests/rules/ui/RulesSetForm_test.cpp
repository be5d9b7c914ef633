// The rule set editor over real .isf files in temporary folders: its frame, the rule list, the
// file commands and their dialogs, read-only sets, "Delete", the temporary-rules window that
// saves as it goes, the properties dialog and the question about unsaved changes.
#include "rules/ui/RulesSetForm.h"

#include <sys/time.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <filesystem>

#include "analysis/ProtocolNames.h"
#include "rules/RulesetFile.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulesSetPropForm.h"
#include "support/NextModal.h"
#include "support/TempDir.h"

using namespace tarn;
using test::TTempDir;
using C = TRulesSetCommand;

namespace {

// The exact wording the read-only warning must carry; it is compared whole against the text of the
// box, so any change to the notice in the form must be made here too.
const QString kReadOnlyNotice = "The Ruleset is marked read-only. You can only view the rules.";

// Builds a rule whose Msg is derived from its content, so a rule can be recognised by either
// field: content "r1" gives Msg "msg r1", which the rule dialog test expects to find in txtMsg.
TIdsRule RuleWithContent(const std::string& content) {
  TIdsRule rule;
  rule.Content = content;
  rule.Msg = "msg " + content;
  return rule;
}

// A set of n rules named "r0", "r1", ... saved at path.
// What a label shows: its text, or the text of its markup when it takes the text for markup.
QString ShownText(const QLabel& label) {
  // Plain text is returned as it is; otherwise the text goes through a QTextDocument as HTML, so
  // "<b>web.isf" taken as markup comes back as "web.isf", and a comparison with the raw path then
  // fails.
  const QString text = label.text();
  if (label.textFormat() == Qt::PlainText ||
      (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
    return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

// Every set gets the name "fixture" and the description "made by the test", which the properties
// tests expect to find. A failed QCOMPARE here returns only from this helper, so the calling test
// goes on and fails on its own checks.
void WriteSet(const std::string& path, int n, bool readOnly = false,
              const std::string& name = "fixture") {
  TIdsRuleset set;
  set.Rulesetname = name;
  set.Rulesetdescription = "made by the test";
  set.ReadOnly = readOnly;
  // Contents run "r0" to "r(n-1)", with messages "msg r0" and so on; the delete test relies on
  // this order.
  for (int i = 0; i < n; ++i) {
    std::string content = "r";  // appended: GCC 12 at -O3 takes "r" + string for an overlap
    content += std::to_string(i);
    set.Rules.Add(RuleWithContent(content));
  }
  QCOMPARE(SaveRuleset(set, path), rfOk);
}

// On a load error the set is returned anyway, so a later count or field comparison reports the
// failure instead of this helper.
TIdsRuleset ReadSet(const std::string& path) {
  TIdsRuleset set;
  const int code = LoadRuleset(set, path);
  if (code != rfOk) qWarning("reading %s gave %d", path.c_str(), code);
  return set;
}

// Writes a protocol-name file that maps 6 to TCP and 17 to UDP and hands it to the form. A
// protocol missing from it, such as 99, shows as its number.
std::shared_ptr<const TProtocolNames> Names(const TTempDir& dir) {
  dir.Write("prtdef32.dll", "[prot]\r\n6=TCP\r\n17=UDP\r\n");
  return std::make_shared<const TProtocolNames>(dir.File("prtdef32.dll"));
}

// What a message box showed.
struct TSeen {
  QString Title, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  // Tells a recorded box apart from the empty value that Last returns when no box has come up.
  bool Seen = false;
};

// Answers every message box that comes up while it lives with Answer, and keeps what they said.
class TBoxWatcher {
 public:
  // A zero-interval timer fires on every pass of the event loop, and also inside the nested loop a
  // message box runs while it is open. Each tick checks the active modal widget, records a box it
  // has not seen and answers it. last_ keeps a box that is still closing from being answered
  // twice, and it falls back to null once the box is deleted.
  explicit TBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : Answer(answer) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == last_) return;
      last_ = box;
      if (OnBox) OnBox(box);
      Boxes.push_back({box->windowTitle(), box->text(), box->icon(), true});
      // Clicking the matching button lets the box finish through its own signals. A box without
      // that button is ended with done(Answer), so the default Ok still closes a Yes/No box.
      if (QAbstractButton* b = box->button(Answer))
        b->click();
      else
        box->done(Answer);
    });
    timer_.start();
  }
  // The static empty TSeen has Seen false, so callers test seen.Seen rather than index into an
  // empty list.
  const TSeen& Last() const {
    static const TSeen none;
    return Boxes.empty() ? none : Boxes.back();
  }

  // May be changed between actions; the next box to appear gets the new answer, as the Delete test
  // does after its first trigger.
  QMessageBox::StandardButton Answer;
  std::function<void(QMessageBox*)> OnBox;  // runs before the box is answered
  std::vector<TSeen> Boxes;

 private:
  QTimer timer_;
  QPointer<QMessageBox> last_;
};

using tarn::test::OnNextModal;

// Separators become "-", so a whole menu or toolbar, gaps included, compares as one list.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// Reads a cell's display text straight from the model, independent of what the view paints.
QString Cell(const TfrmRulesSet& w, int row, int column) {
  return w.Model()->data(w.Model()->index(row, column), Qt::DisplayRole).toString();
}

// Sets both the access and modification time to the same second, so the form's "Created:" text can
// be checked against CreatedText for exactly those seconds.
void SetFileTime(const std::string& path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  QCOMPARE(::utimes(path.c_str(), times), 0);
}

}  // namespace

class RulesSetFormTest : public QObject {
  Q_OBJECT
 private slots:
  // Checks the bare window: its title, size, both menus, the toolbar subset and the list view
  // settings, all without a file.
  void frameMenusAndToolBar() {
    TfrmRulesSet w;
    QCOMPARE(w.windowTitle(), QString("Rulesset"));
    QCOMPARE(w.size(), QSize(696, 480));
    const QList<QAction*> menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QString("&Console"));
    QCOMPARE(Texts(menus[0]->menu()->actions()), QStringList({"&Properties...", "-", "&Close"}));
    QCOMPARE(menus[1]->text(), QString("&Action"));
    QCOMPARE(Texts(menus[1]->menu()->actions()),
             QStringList({"New Rule", "-", "&New Ruleset", "Open...", "-", "Save", "Save &as...",
                          "-", "Delete", "-", "&Properties"}));
    QCOMPARE(Texts(w.ToolBar()->actions()),
             QStringList({"New Rule", "-", "Open...", "Save", "-", "Delete", "-", "&Properties"}));
    QCOMPARE(w.toolBarArea(w.ToolBar()), Qt::TopToolBarArea);
    // The two rule commands are checked by the tag in their action data: NewRule carries
    // kNewRuleTag and RuleProperties carries 0.
    QCOMPARE(w.Action(C::NewRule)->data().toInt(), TfrmRulesSet::kNewRuleTag);
    QCOMPARE(w.Action(C::RuleProperties)->data().toInt(), 0);
    // The file name, and the count of rules that can never match.
    QCOMPARE(w.statusBar()->findChildren<QLabel*>().size(), 2);

    const QTableView* view = w.lView();
    QStringList captions;
    QList<int> widths;
    // Collects each column's caption and its actual width in the view, for the comparison with the
    // designed widths below.
    for (int c = 0; c < w.Model()->columnCount(); ++c) {
      captions << w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      widths << view->columnWidth(c);
    }
    QCOMPARE(captions, QStringList({"(SID)", "Protocol", "Source", "Port", "Dest", "Port",
                                    "Message", "Content", "TTL", "SEQ", "ACK", "Classtype"}));
    // The designed widths, widened only where a caption would show cut.
    const QList<int> design = {80, 50, 80, 80, 80, 80, 120, 120, 50, 50, 50, 120};
    // Every column must be at least its designed width and wide enough for its caption in the
    // view's font; only columns 1 and 11 may differ from the design.
    for (int c = 0; c < design.size(); ++c) {
      QVERIFY(widths[c] >= design[c]);
      QVERIFY(widths[c] >= QFontMetrics(view->font()).horizontalAdvance(captions[c]));
      if (c != 1 && c != 11) QCOMPARE(widths[c], design[c]);
    }
    // Rows are 22 pixels high, are selected whole and are never edited in place; changes go
    // through the rule dialog.
    QCOMPARE(view->verticalHeader()->defaultSectionSize(), 22);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
  }

  void listShowsEachRuleInItsColumnsAndColours() {
    TTempDir dir;
    TIdsRuleset set;
    set.Rulesetname = "web";
    TIdsRule& a = set.Rules.Add();
    a.Sid = 1002;
    a.Protocol = 6;
    a.Source = 1;
    a.Dest = 2;
    a.SourcePortmode = 12;
    a.SourcePortFrom = 80;
    a.SourcePortEnd = 90;
    a.DestPortmode = 3;
    a.DestPortFrom = 1024;
    a.Msg = "caf\xE9 attack";
    a.Content = "|FF A1|";
    a.TTL = 64;
    a.Classtype = "attempted-admin";
    TIdsRule& b = set.Rules.Add();
    b.Protocol = 99;  // no name in the file
    b.Source = 7;     // out of range reads as any
    QCOMPARE(SaveRuleset(set, dir.File("web.isf")), rfOk);

    // The protocol names are passed in, so protocol 6 shows as "TCP" in column 1.
    TfrmRulesSet w(nullptr, Names(dir));
    w.OpenFile(dir.File("web.isf"));
    QCOMPARE(w.windowTitle(), QString("Ruleset (web)"));
    QCOMPARE(w.StatusPanel()->text(), QString::fromStdString(dir.File("web.isf")));
    QCOMPARE(w.Model()->rowCount(), 2);
    QStringList row0, row1;
    for (int c = 0; c < 12; ++c) {
      row0 << Cell(w, 0, c);
      row1 << Cell(w, 1, c);
    }
    // Source port mode 12 with 80 to 90 shows "NOT 80:90", and destination mode 3 with 1024 shows
    // ":1024". The message is compared through fromLatin1, so its byte above 0x7F must show as
    // Latin-1.
    QCOMPARE(row0, QStringList({"1002", "TCP", "EXTERNAL", "NOT 80:90", "INTERNAL", ":1024",
                                QString::fromLatin1("caf\xE9 attack"), "|FF A1|", "64", "0", "0",
                                "attempted-admin"}));
    // A rule left at its defaults shows Sid 0, its unnamed protocol as a number, ANY for both
    // addresses, "any" for both ports and empty text fields.
    QCOMPARE(row1, QStringList({"0", "99", "ANY", "any", "ANY", "any", "", "", "0", "0", "0", ""}));

    // An unset role gives an invalid QColor, and that is what the !isValid checks test for.
    const auto colour = [&](int r, int c, int role) {
      return w.Model()->data(w.Model()->index(r, c), role).value<QColor>();
    };
    // Row 0's message cell has a grey background, while row 1, whose message is empty, has none.
    QCOMPARE(colour(0, 6, Qt::BackgroundRole), QColor(210, 210, 210));
    QVERIFY(!colour(1, 6, Qt::BackgroundRole).isValid());
    // The EXTERNAL and INTERNAL address cells are green.
    QCOMPARE(colour(0, 2, Qt::ForegroundRole), QColor(0, 128, 0));
    QCOMPARE(colour(0, 4, Qt::ForegroundRole), QColor(0, 128, 0));
    QCOMPARE(colour(0, 9, Qt::ForegroundRole), QColor(192, 192, 192));  // SEQ "0"
    // Source 7 never matches: the row is grey throughout.
    QCOMPARE(colour(1, 4, Qt::ForegroundRole), QColor(128, 128, 128));
    QCOMPARE(colour(1, 0, Qt::ForegroundRole), QColor(128, 128, 128));
    QVERIFY(!colour(0, 8, Qt::ForegroundRole).isValid());  // TTL 64
    QVERIFY(!colour(0, 0, Qt::ForegroundRole).isValid());
  }

  // A damaged or missing file shows its error box, which names the file; only the temporary-rules
  // window opens a missing file without a word, as the first start writes it a moment later.
  void openFileReportsDamagedAndMissingFiles_data() {
    // An empty array means no file is written at all.
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<QString>("message");  // empty: no box
    QTest::newRow("missing file") << QByteArray() << false << QString("The file was not found.");
    QTest::newRow("missing temporary rules") << QByteArray() << true << QString();
    // 200 bytes of 'i' fail the size check and 100 bytes count as broken. Each gives its own
    // message, after the path and ": ".
    QTest::newRow("wrong size") << QByteArray(200, 'i') << false
                                << QString("The size of the file does not match (CRC failed).");
    QTest::newRow("too short") << QByteArray(100, 'i') << true
                               << QString("The file is broken and was not loaded.");
  }
  void openFileReportsDamagedAndMissingFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, temporary);
    QFETCH(QString, message);
    TTempDir dir;
    const std::string path = dir.File("x.isf");
    // For the missing-file rows nothing is written, so the path does not exist.
    if (!bytes.isEmpty()) dir.Write("x.isf", bytes.toStdString());
    TfrmRulesSet w;
    // Set before OpenFile, because whether a missing file is reported depends on it.
    w.SetTemporaryEditor(temporary);
    // Made before OpenFile, so a box that OpenFile shows is answered and cannot block the test.
    TBoxWatcher boxes;
    w.OpenFile(path);
    QCOMPARE(boxes.Boxes.size(), size_t(message.isEmpty() ? 0 : 1));
    if (const TSeen& seen = boxes.Last(); seen.Seen) {
      QCOMPARE(seen.Text, QString::fromStdString(path) + ": " + message);
      QCOMPARE(seen.Icon, QMessageBox::Critical);
    }
    // After every failure the window still holds the path, an empty list and the title "Ruleset
    // ()", and "New Rule" stays usable.
    QCOMPARE(w.FileName(), path);
    QCOMPARE(w.Model()->rowCount(), 0);
    QCOMPARE(w.windowTitle(), QString("Ruleset ()"));
    QVERIFY(w.Action(C::NewRule)->isEnabled());
  }

  // A read-only set from the manager or a log hit: the five commands and the "&Action" menu
  // locked, the notice once the window is on screen, and the window still modal after it.
  void readOnlySetIsLockedAndSaysSoOnce() {
    TTempDir dir;
    WriteSet(dir.File("ro.isf"), 3, true);
    TfrmRulesSet w;
    TBoxWatcher boxes;
    bool shownFirst = false, locked = false, overTheEditor = false;
    // Runs while the notice is up, before it is answered. It captures whether the editor was
    // already visible, whether it owns the box, and whether the five commands and the "&Action"
    // menu are disabled while the set's properties stay enabled.
    boxes.OnBox = [&](QMessageBox* box) {
      shownFirst = w.isVisible();
      overTheEditor = box->parentWidget() == &w;
      locked = !w.Action(C::NewRule)->isEnabled() && !w.Action(C::Open)->isEnabled() &&
               !w.Action(C::Save)->isEnabled() && !w.Action(C::Delete)->isEnabled() &&
               !w.Action(C::RuleProperties)->isEnabled() &&
               !w.ActionMenu()->menuAction()->isEnabled() &&
               w.Action(C::SetProperties)->isEnabled();
    };
    // Once the notice is gone: the editor is still the modal window; hidden and shown again (as a
    // minimised window would be) it says nothing more; then it closes.
    bool modalAfter = false;
    // step counts driver ticks after the notice. idle stops the wait for the notice after 500
    // ticks, so the test moves on even if no notice comes.
    int step = 0, idle = 0;
    QTimer driver;
    driver.setInterval(0);
    connect(&driver, &QTimer::timeout, [&] {
      if (step == 0 && boxes.Boxes.empty() && ++idle < 500) return;
      // While any message box is the active modal widget the driver waits, since its own timer
      // also fires inside the box's nested loop.
      if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return;
      switch (step++) {
        // Records which window is modal, then hides and shows the editor to prove the notice is
        // not repeated.
        case 0:
          modalAfter = QApplication::activeModalWidget() == &w;
          w.hide();
          w.show();
          break;
        // Ten ticks after the notice the editor closes, which ends the ShowModal call below.
        case 10:
          driver.stop();
          w.close();
          break;
        default:
          break;
      }
    });
    driver.start();
    // The set is loaded and the list filled before ShowModal, which blocks until the driver closes
    // the window; the notice only comes once the window is on screen.
    w.OpenFile(dir.File("ro.isf"));
    w.FillRuleList();
    w.ShowModal();
    // Exactly one box, even though the editor was hidden and shown again.
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QCOMPARE(boxes.Last().Title, QString("Warning"));
    QCOMPARE(boxes.Last().Text, kReadOnlyNotice);
    QCOMPARE(boxes.Last().Icon, QMessageBox::Warning);
    QVERIFY(shownFirst);
    QVERIFY(overTheEditor);
    QVERIFY(locked);
    QVERIFY(modalAfter);
    QCOMPARE(w.Model()->rowCount(), 3);
  }

  // The temporary-rules window opens a read-only file with no notice and with every command
  // enabled.
  void temporaryEditorIgnoresTheReadOnlyMark() {
    TTempDir dir;
    WriteSet(dir.File("tmprules.isf"), 1, true);
    TfrmRulesSet w;
    w.SetTemporaryEditor(true);
    TBoxWatcher boxes;
    w.OpenFile(dir.File("tmprules.isf"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Lets posted events run, so a notice queued on showing would have appeared before the check.
    QTest::qWait(0);
    QVERIFY(boxes.Boxes.empty());
    for (C c : {C::NewRule, C::Open, C::Save, C::Delete, C::RuleProperties})
      QVERIFY(w.Action(c)->isEnabled());
    QVERIFY(w.ActionMenu()->menuAction()->isEnabled());
  }

  // The temporary arrangement removes the menu bar, docks the toolbar on the right and drops Open
  // and Save from view.
  void temporaryArrangementDropsMenuAndDocksRight() {
    TfrmRulesSet w;
    w.ArrangeAsTemporaryRules();
    QVERIFY(!w.menuWidget());
    QCOMPARE(w.toolBarArea(w.ToolBar()), Qt::RightToolBarArea);
    QVERIFY(!w.Action(C::Open)->isVisible());
    QVERIFY(!w.Action(C::Save)->isVisible());
    QCOMPARE(Texts(w.ToolBar()->actions()),
             QStringList({"New Rule", "-", "Delete", "-", "&Properties"}));
  }

  // "Delete": nothing without a selection; No keeps the rule; Yes removes it from the window and,
  // in the temporary-rules window, from the file at once (its read-only mark notwithstanding).
  void deleteAsksAndTheTemporaryWindowSavesAtOnce_data() {
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("rulesInFileAfter");
    QTest::newRow("editor, No") << false << int(QMessageBox::No) << 3 << 3;
    QTest::newRow("editor, Yes: only the window") << false << int(QMessageBox::Yes) << 2 << 3;
    QTest::newRow("temporary, No") << true << int(QMessageBox::No) << 3 << 3;
    QTest::newRow("temporary, Yes: the file too") << true << int(QMessageBox::Yes) << 2 << 2;
  }
  void deleteAsksAndTheTemporaryWindowSavesAtOnce() {
    QFETCH(bool, temporary);
    QFETCH(int, answer);
    QFETCH(int, rowsAfter);
    QFETCH(int, rulesInFileAfter);
    TTempDir dir;
    const std::string path = dir.File("tmprules.isf");
    // The temporary cases write their file with the read-only mark, which must still be there
    // after the rule is deleted.
    WriteSet(path, 3, temporary);
    TfrmRulesSet w;
    w.SetTemporaryEditor(temporary);
    w.OpenFile(path);
    TBoxWatcher boxes(QMessageBox::Yes);
    // With nothing selected "Delete" asks nothing and changes nothing.
    w.Action(C::Delete)->trigger();  // no row selected
    QVERIFY(boxes.Boxes.empty());

    // Row 1 holds "r1"; once it is deleted row 1 holds "r2", which proves the middle rule was the
    // one removed.
    w.SelectRule(1);
    boxes.Answer = static_cast<QMessageBox::StandardButton>(answer);
    w.Action(C::Delete)->trigger();
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    const TSeen& seen = boxes.Last();
    QCOMPARE(seen.Title, QString("Warning"));
    // The temporary-rules window saves at once: the note about saving is not for it.
    QCOMPARE(seen.Text, temporary ? QString("Do you want to delete the selected rule ?")
                                  : QString("Do you want to delete the selected rule ? (Note: The "
                                            "rule is only deleted if you save the file after "
                                            "deleting.)"));
    QCOMPARE(w.Model()->rowCount(), rowsAfter);
    // The file keeps all three rules unless the temporary window was answered Yes, because only
    // that window writes at once.
    const TIdsRuleset onDisk = ReadSet(path);
    QCOMPARE(onDisk.Rules.Count(), rulesInFileAfter);
    if (rowsAfter == 2) QCOMPARE(Cell(w, 1, 7), QString("r2"));
    if (rulesInFileAfter == 2) {
      QCOMPARE(onDisk.Rules.At(1).Content, std::string("r2"));
      // Writing the file after the delete keeps the set's read-only mark.
      QVERIFY(onDisk.ReadOnly);
    }
  }

  // "New Rule", "&Properties" and a double-click open the rule dialog; "Ok" stores what it holds
  // (a new rule at the end), "&Cancel" leaves the set as it was. Outside the temporary-rules
  // window nothing is written until a save.
  void rulesGoThroughTheRuleDialog_data() {
    QTest::addColumn<QString>("how");  // "new", "properties", "double-click"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("changedRow");  // -1: none
    QTest::newRow("New Rule, Ok") << "new" << true << 3 << 2;
    QTest::newRow("New Rule, Cancel") << "new" << false << 2 << -1;
    QTest::newRow("Properties, Ok") << "properties" << true << 2 << 1;
    QTest::newRow("Properties, Cancel") << "properties" << false << 2 << -1;
    QTest::newRow("double-click, Ok") << "double-click" << true << 2 << 1;
  }
  void rulesGoThroughTheRuleDialog() {
    QFETCH(QString, how);
    QFETCH(bool, ok);
    QFETCH(int, rows);
    QFETCH(int, changedRow);
    TTempDir dir;
    const std::string path = dir.File("a.isf");
    WriteSet(path, 2);
    TfrmRulesSet w(nullptr, Names(dir));
    w.OpenFile(path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TBoxWatcher boxes;  // a refusal of "Ok" would otherwise hold the test
    QString loadedMsg;
    bool stillOpen = false;
    // Works on the rule dialog while it is open. Combo index 1 must be stored as protocol 17
    // (UDP), the source and destination indexes as 1 and 2, and "!80:90" as port mode 12 from 80
    // to 90. If the dialog stays up after the click, stillOpen is set and the dialog is rejected,
    // so the trigger returns.
    OnNextModal([&](QWidget* modal) {
      QCOMPARE(modal->objectName(), QString("frmRuleProp"));
      loadedMsg = modal->findChild<QLineEdit*>("txtMsg")->text();
      modal->findChild<QComboBox*>("cmdProtocol")->setCurrentIndex(1);  // UDP
      modal->findChild<QComboBox*>("cmdSource")->setCurrentIndex(1);
      modal->findChild<QComboBox*>("cmdDest")->setCurrentIndex(2);
      modal->findChild<QLineEdit*>("txtMsg")->setText("typed");
      modal->findChild<QLineEdit*>("txtDestPort")->setText("!80:90");
      modal->findChild<QPushButton*>(ok ? "btnOk" : "btnCancel")->click();
      stillOpen = modal->isVisible();
      if (stillOpen) static_cast<QDialog*>(modal)->reject();
    });
    if (how == "new") {
      w.Action(C::NewRule)->trigger();
    } else {
      w.SelectRule(1);
      if (how == "properties") {
        w.Action(C::RuleProperties)->trigger();
      } else {
        // A click on the Message cell of row 1 comes first, then the double-click that opens the
        // dialog.
        const QRect cell = w.lView()->visualRect(w.Model()->index(1, 6));
        QTest::mouseClick(w.lView()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.lView()->viewport(), Qt::LeftButton, {}, cell.center());
      }
    }
    QVERIFY(!stillOpen);
    QVERIFY(boxes.Boxes.empty());
    // A new rule opens with an empty message; an existing rule opens with its own, "msg r1".
    QCOMPARE(loadedMsg, how == "new" ? QString() : QString("msg r1"));
    QCOMPARE(w.Model()->rowCount(), rows);
    // The window counts as modified exactly when the dialog was confirmed.
    QCOMPARE(w.Modified(), changedRow >= 0);
    QCOMPARE(ReadSet(path).Rules.Count(), 2);  // not saved yet
    // Rows that were not edited keep "msg r" plus their index. The changed row carries the typed
    // values and is left selected.
    for (int r = 0; r < rows; ++r) {
      const TIdsRule& rule = w.Ruleset().Rules.At(r);
      if (r != changedRow) {
        QCOMPARE(rule.Msg, "msg r" + std::to_string(r));
        continue;
      }
      QCOMPARE(rule.Msg, std::string("typed"));
      QCOMPARE(rule.Protocol, uint8_t(17));
      QCOMPARE(rule.Source, uint8_t(1));
      QCOMPARE(rule.Dest, uint8_t(2));
      QCOMPARE(TPortTest({rule.DestPortmode, rule.DestPortFrom, rule.DestPortEnd}),
               TPortTest({12, 80, 90}));
      // The dialog steps here do not touch the content, so an edited rule keeps "r1" and a new
      // rule has none.
      QCOMPARE(rule.Content, how == "new" ? std::string() : std::string("r1"));
      QCOMPARE(Cell(w, r, 1), QString("UDP"));
      QCOMPARE(Cell(w, r, 5), QString("NOT 80:90"));
      QCOMPARE(w.SelectedIndex(), r);
    }
  }

  // If a dialog opens anyway, the single-shot timer closes it so the test cannot hang; opened
  // records that it happened.
  void propertiesWithoutASelectionOpensNothing() {
    TTempDir dir;
    WriteSet(dir.File("a.isf"), 2);
    TfrmRulesSet w;
    w.OpenFile(dir.File("a.isf"));
    bool opened = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened = true;
        modal->close();
      }
    });
    w.Action(C::RuleProperties)->trigger();
    // Runs the pending timer when the trigger returned without a dialog.
    QTest::qWait(0);
    QVERIFY(!opened);
  }

  // On the very first start the temporary-rules window opens before its file exists; a rule
  // confirmed there is written to the window's file at once all the same.
  void temporaryWindowWritesANewRuleToItsFile() {
    TTempDir dir;
    const std::string path = dir.File("tmprules.isf");
    TfrmRulesSet w;
    w.SetTemporaryEditor(true);
    w.OpenFile(path);
    // The set loaded from the missing file carries no file name, so the write below has to use the
    // window's own file name.
    QVERIFY(w.Ruleset().Rulesetfilename.empty());
    TBoxWatcher boxes;
    OnNextModal([&](QWidget* modal) {
      // Index 0 is chosen in all three combo boxes before "Ok".
      modal->findChild<QComboBox*>("cmdProtocol")->setCurrentIndex(0);
      modal->findChild<QComboBox*>("cmdSource")->setCurrentIndex(0);
      modal->findChild<QComboBox*>("cmdDest")->setCurrentIndex(0);
      modal->findChild<QLineEdit*>("txtMsg")->setText("at once");
      modal->findChild<QPushButton*>("btnOk")->click();
    });
    w.Action(C::NewRule)->trigger();
    QVERIFY(boxes.Boxes.empty());
    const TIdsRuleset onDisk = ReadSet(path);
    QCOMPARE(onDisk.Rules.Count(), 1);
    QCOMPARE(onDisk.Rules.At(0).Msg, std::string("at once"));
    // The rule is already on disk, so the window has nothing unsaved.
    QVERIFY(!w.Modified());
  }

  // A new set clears the rules, the name, the file name and the status panel, but keeps the
  // description.
  void newRulesetEmptiesTheWindowButKeepsDescriptionAndMark() {
    TTempDir dir;
    WriteSet(dir.File("a.isf"), 2);
    TfrmRulesSet w;
    w.OpenFile(dir.File("a.isf"));
    w.Action(C::NewRuleset)->trigger();
    QCOMPARE(w.windowTitle(), QString("Ruleset (noname)"));
    QCOMPARE(w.StatusPanel()->text(), QString());
    QVERIFY(w.FileName().empty());
    QCOMPARE(w.Model()->rowCount(), 0);
    QCOMPARE(w.Ruleset().Rulesetname, std::string());
    QCOMPARE(w.Ruleset().Rulesetdescription, std::string("made by the test"));
  }

  // "Save" without a file asks for one; cancelled, nothing is written; chosen, the default
  // extension is added and the set written there.
  void saveOfANewSetGoesThroughTheSaveDialog() {
    // The rule is added to the set directly, and FillRuleList brings the list up to date with it.
    TTempDir dir;
    TfrmRulesSet w;
    w.Ruleset().Rules.Add(RuleWithContent("kept"));
    w.FillRuleList();
    QString title, filter, suffix;
    OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      title = d->windowTitle();
      filter = d->nameFilters().join(";");
      suffix = d->defaultSuffix();
      QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
      d->reject();
    });
    // "Save &as..." is tried first and cancelled: no file name is taken and the folder stays
    // empty.
    w.Action(C::SaveAs)->trigger();
    QCOMPARE(title, QString("Save"));
    QCOMPARE(filter, QString("Signature files (*.isf)"));
    QCOMPARE(suffix, QString("isf"));
    QVERIFY(w.FileName().empty());
    QVERIFY(std::filesystem::is_empty(dir.Path()));

    OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      // The chosen name has no extension, so the default suffix turns it into "chosen.isf".
      d->selectFile(QString::fromStdString(dir.File("chosen")));
      static_cast<QDialog*>(d)->accept();  // as the dialog's own button does
    });
    // A plain "Save" without a file name goes through the same save dialog.
    w.Action(C::Save)->trigger();
    QCOMPARE(w.FileName(), dir.File("chosen.isf"));
    QCOMPARE(ReadSet(dir.File("chosen.isf")).Rules.At(0).Content, std::string("kept"));
    QVERIFY(!w.Modified());
  }

  // Opening through the dialog replaces the set already loaded instead of adding to it.
  void openDialogReplacesTheSet() {
    TTempDir dir;
    WriteSet(dir.File("one.isf"), 1, false, "one");
    WriteSet(dir.File("two.isf"), 2, false, "two");
    TfrmRulesSet w;
    w.OpenFile(dir.File("one.isf"));
    QString title;
    OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      title = d->windowTitle();
      QCOMPARE(d->fileMode(), QFileDialog::ExistingFile);
      QCOMPARE(d->nameFilters(), QStringList({"Signature files (*.isf)"}));
      d->selectFile(QString::fromStdString(dir.File("two.isf")));
      static_cast<QDialog*>(d)->accept();  // as the dialog's own button does
    });
    w.Action(C::Open)->trigger();
    QCOMPARE(title, QString("Open"));
    QCOMPARE(w.windowTitle(), QString("Ruleset (two)"));
    QCOMPARE(w.Model()->rowCount(), 2);  // not appended to the first set's rule
  }

  void selectionByIndexScrollsIntoViewAndBeyondSelectsNothing() {
    TTempDir dir;
    WriteSet(dir.File("big.isf"), 200);
    TfrmRulesSet w;
    w.OpenFile(dir.File("big.isf"));
    // The rule is selected before the window is shown. QTRY_VERIFY waits, because the row may only
    // scroll into view after the first layout.
    w.SelectRule(150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.SelectedIndex(), 150);
    QCOMPARE(w.lView()->currentIndex().row(), 150);
    QTRY_VERIFY(w.lView()->viewport()->rect().contains(
        w.lView()->visualRect(w.Model()->index(150, 0)).center()));
    // Valid rows run from 0 to 199, so 200 and -1 both leave nothing selected.
    w.SelectRule(200);
    QCOMPARE(w.SelectedIndex(), -1);
    w.SelectRule(-1);
    QCOMPARE(w.SelectedIndex(), -1);
  }

  // An empty set is 156 bytes and each rule adds 544: one rule gives 700, two give 1244, four give
  // 2332. 700 shows without a KB part, while 1244 and 2332 show whole KB followed by the exact
  // byte count.
  void propertiesShowTheSizeForTheRuleCount_data() {
    QTest::addColumn<int>("rules");
    QTest::addColumn<QString>("size");
    QTest::newRow("none") << 0 << "156 bytes";
    QTest::newRow("one") << 1 << "700 bytes";
    QTest::newRow("two") << 2 << "1 KB (1244 bytes)";
    QTest::newRow("four") << 4 << "2 KB (2332 bytes)";
  }
  void propertiesShowTheSizeForTheRuleCount() {
    QFETCH(int, rules);
    QFETCH(QString, size);
    TTempDir dir;
    const std::string path = dir.File("sized.isf");
    WriteSet(path, rules);
    // A fixed file time makes the "Created:" text predictable, so it can be compared against
    // CreatedText for the same seconds.
    SetFileTime(path, 1044281109);
    TfrmRulesSet w;
    w.OpenFile(path);
    QStringList shown;
    OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<TfrmRulesSetProp*>(modal);
      QVERIFY(d);
      // The checked order is title, file name, set name, description, rule count, folder with a
      // trailing "/", size and created text.
      shown << d->windowTitle() << d->txtRulename()->text() << d->Edit2()->text()
            << d->Memo1()->toPlainText() << d->lbRulescount()->text() << d->lbLocation()->text()
            << d->lbSize()->text() << d->Label9()->text();
      d->CancelButton()->click();
    });
    w.Action(C::SetProperties)->trigger();
    QCOMPARE(shown,
             QStringList({"Ruleset Properties", "sized.isf", "fixture", "made by the test",
                          QString::number(rules), QString::fromStdString(dir.Path().string()) + "/",
                          size, CreatedText(QDateTime::fromSecsSinceEpoch(1044281109))}));
  }

  // File names come from anywhere: a set in a folder named like markup shows its path as
  // written in the window's status panel and in its properties.
  void fileNamesThatLookLikeMarkupShowAsWritten() {
    TTempDir dir;
    // The folder and file names look like HTML tags, so any label that reads them as markup would
    // show something other than the path.
    const std::filesystem::path folder = dir.Path() / "<i>R<img src=x.png>";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "<b>web.isf").string();
    WriteSet(path, 1);
    TfrmRulesSet w;
    w.OpenFile(path);
    QString shownLocation;
    OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<TfrmRulesSetProp*>(modal);
      QVERIFY(d);
      shownLocation = ShownText(*d->lbLocation());
      d->CancelButton()->click();
    });
    w.Action(C::SetProperties)->trigger();
    // Compared through ShownText, so the panel passes only if what it shows is the raw path,
    // whether it treats the text as plain or escapes it.
    QCOMPARE(ShownText(*w.StatusPanel()), QString::fromStdString(path));
    QCOMPARE(shownLocation, QString::fromStdString(folder.string()) + "/");
  }

  void createdTextNamesTheDayInEnglish_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("Monday") << QDate(2003, 2, 3) << "Monday, 03.02.2003, 14:05:09";
    QTest::newRow("Saturday") << QDate(1999, 1, 2) << "Saturday, 02.01.1999, 14:05:09";
    QTest::newRow("Sunday") << QDate(2026, 12, 13) << "Sunday, 13.12.2026, 14:05:09";
  }
  void createdTextNamesTheDayInEnglish() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    const QLocale before;
    // The German default locale shows that the day name and layout do not follow the locale. The
    // locale is restored before the QCOMPARE, because a failed compare returns at once and would
    // leave it changed.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString shown = CreatedText(QDateTime(date, QTime(14, 5, 9)));
    QLocale::setDefault(before);
    QCOMPARE(shown, text);
  }

  // No file, or a file that is not there: "Created:" keeps its initial text. A read-only set
  // shows its texts in disabled boxes.
  void propertiesOfSetsWithoutAFileAndReadOnlySets() {
    TTempDir dir;
    WriteSet(dir.File("ro.isf"), 1, true);
    struct TCase {
      std::string Path;  // "" for a new set
      bool ReadOnly;
    };
    // The cases are a new set, a path whose load fails and leaves the set empty, and a read-only
    // file.
    for (const TCase& c : {TCase{"", false}, TCase{dir.File("missing.isf"), false},
                           TCase{dir.File("ro.isf"), true}}) {
      TIdsRuleset set;
      // The load result is ignored; for the missing file the set simply stays at its defaults.
      if (!c.Path.empty()) LoadRuleset(set, c.Path);
      TfrmRulesSetProp d;
      d.Fill(set, c.Path);
      // Only the cases without a readable file keep the initial "Created:" text; ro.isf has a file
      // time of its own.
      if (c.Path != dir.File("ro.isf"))
        QCOMPARE(d.Label9()->text(), QString("Monday, 1. Januar 1999, 01:00:00"));
      QCOMPARE(d.txtRulename()->isEnabled(), !c.ReadOnly);
      QCOMPARE(d.Edit2()->isEnabled(), !c.ReadOnly);
      QCOMPARE(d.Memo1()->isEnabled(), !c.ReadOnly);
      // The file name box is never editable, whether it is enabled or not.
      QVERIFY(d.txtRulename()->isReadOnly());
    }
  }

  void propertiesOkRenamesAndCancelKeeps() {
    TTempDir dir;
    WriteSet(dir.File("a.isf"), 1);
    // Each pass gets a fresh window on the same unsaved file, Cancel first and Ok second.
    for (bool ok : {false, true}) {
      TfrmRulesSet w;
      w.OpenFile(dir.File("a.isf"));
      OnNextModal([&](QWidget* modal) {
        auto* d = qobject_cast<TfrmRulesSetProp*>(modal);
        QVERIFY(d);
        // The name is limited to 16 characters; the 200-character description is kept to 128 on
        // "Ok".
        QCOMPARE(d->Edit2()->maxLength(), 16);
        d->Edit2()->setText("renamed");
        d->Memo1()->setPlainText(QString(200, 'd'));  // cut at 128
        (ok ? d->OkButton() : d->CancelButton())->click();
      });
      w.Action(C::SetProperties)->trigger();
      QCOMPARE(w.windowTitle(), ok ? QString("Ruleset (renamed)") : QString("Ruleset (fixture)"));
      QCOMPARE(w.Ruleset().Rulesetdescription,
               ok ? std::string(128, 'd') : std::string("made by the test"));
      QCOMPARE(w.Modified(), ok);
      // Neither answer writes the file; only a save would.
      QCOMPARE(ReadSet(dir.File("a.isf")).Rulesetname, std::string("fixture"));  // not saved yet
    }
  }

  // The description comes back from "Ok" with its bytes as they were, and reaches the file so:
  // line breaks of every kind, no-break spaces. What is typed is kept as typed, Enter giving
  // CR LF, which counts two of the 128 bytes.
  void propertiesKeepTheDescriptionsBytes() {
    struct TCase {
      std::string Description;
      const char* Typed;  // "\n" presses Enter
      std::string Stored;
    };
    // 126 characters plus CR LF fill exactly 128 bytes; 127 characters plus Enter would need 129,
    // so that Enter is dropped.
    const std::string x126(126, 'x'), x127(127, 'x');
    const TCase cases[] = {
        {"line one\r\nline two", "", "line one\r\nline two"},
        {"a\rb\nc\r", "", "a\rb\nc\r"},
        {"\xA0\x80\r\n", "", "\xA0\x80\r\n"},
        {x126 + "\r\n", "", x126 + "\r\n"},
        {"a\nb", "\nc", "a\nb\r\nc"},
        {x127, "\n", x127},
        {x126, "\n", x126 + "\r\n"},
    };
    for (const TCase& c : cases) {
      TTempDir dir;
      const std::string path = dir.File("described.isf");
      TIdsRuleset set;
      set.Rulesetname = "described";
      set.Rulesetdescription = c.Description;
      QCOMPARE(SaveRuleset(set, path), rfOk);
      TfrmRulesSet w;
      w.OpenFile(path);
      OnNextModal([&](QWidget* modal) {
        auto* d = qobject_cast<TfrmRulesSetProp*>(modal);
        QVERIFY(d);
        // The cursor goes to the end so that typed keys append to the loaded text.
        d->Memo1()->moveCursor(QTextCursor::End);
        // Letters map to key codes relative to Key_A, so 'c' gives Key_A + 2, which is Key_C; "\n"
        // presses Return.
        for (const char* k = c.Typed; *k; ++k)
          QTest::keyClick(d->Memo1(), *k == '\n' ? Qt::Key_Return : Qt::Key(*k - 'a' + Qt::Key_A),
                          Qt::NoModifier);
        d->OkButton()->click();
      });
      w.Action(C::SetProperties)->trigger();
      QCOMPARE(QByteArray::fromStdString(w.Ruleset().Rulesetdescription),
               QByteArray::fromStdString(c.Stored));
      // The file is already named, so "Save" writes straight to it, and reading it back must give
      // the same bytes.
      w.Action(C::Save)->trigger();
      QCOMPARE(QByteArray::fromStdString(ReadSet(path).Rulesetdescription),
               QByteArray::fromStdString(c.Stored));
    }
  }

  // Closing with changes that can be saved asks; Save writes and closes, Discard closes, Cancel
  // keeps the window open. The temporary rules and read-only sets never ask.
  void closingWithUnsavedChangesAsks_data() {
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("answer");  // 0: no question expected
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("rulesInFile");
    QTest::newRow("Save") << false << false << int(QMessageBox::Save) << true << 1;
    QTest::newRow("Discard") << false << false << int(QMessageBox::Discard) << true << 2;
    QTest::newRow("Cancel") << false << false << int(QMessageBox::Cancel) << false << 2;
    QTest::newRow("temporary rules") << true << false << 0 << true << 1;
    QTest::newRow("read-only set") << false << true << 0 << true << 2;
  }
  void closingWithUnsavedChangesAsks() {
    QFETCH(bool, temporary);
    QFETCH(bool, readOnly);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, rulesInFile);
    TTempDir dir;
    const std::string path = dir.File("edited.isf");
    // Only the read-only row writes the mark; the temporary row's file stays writable.
    WriteSet(path, 2, readOnly);
    TfrmRulesSet w;
    w.SetTemporaryEditor(temporary);
    TBoxWatcher boxes(QMessageBox::Yes);  // the read-only notice, then "Delete"
    w.OpenFile(path);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // QTRY is needed because the read-only notice only comes through events after the window is
    // shown.
    QTRY_COMPARE(boxes.Boxes.size(), size_t(readOnly ? 1 : 0));
    QVERIFY(!w.Modified());
    w.SelectRule(0);
    // The delete question is answered Yes. The temporary window saves right away, so only it is
    // left unmodified.
    w.DeleteRule();
    QCOMPARE(w.Modified(), !temporary);

    const size_t before = boxes.Boxes.size();
    // With no question expected the answer is Ok, and the box count below proves that nothing
    // asked.
    boxes.Answer = answer ? static_cast<QMessageBox::StandardButton>(answer) : QMessageBox::Ok;
    // close() returns false when Cancel keeps the window open.
    QCOMPARE(w.close(), closed);
    QCOMPARE(boxes.Boxes.size() - before, size_t(answer != 0 ? 1 : 0));
    if (const TSeen& seen = boxes.Last(); answer != 0) {
      QCOMPARE(seen.Title, QString("Warning"));
      // The question names the file without its folder.
      QCOMPARE(seen.Text, QString("Save changes to edited.isf?"));
    }
    QCOMPARE(w.isVisible(), !closed);
    // Save and the temporary window leave one rule in the file; Discard, Cancel and the read-only
    // set leave both.
    QCOMPARE(ReadSet(path).Rules.Count(), rulesInFile);
  }
};

// Creates the application object that the widgets need and runs each private slot as a test, with
// the _data slots supplying their rows.
QTEST_MAIN(RulesSetFormTest)
#include "RulesSetForm_test.moc"
