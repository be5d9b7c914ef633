// The rule set manager behind "Rulesets..." and "Delete Empty Rules", over a real program
// directory: ticks from ruleset.rlf, "Ok" writing the ticked names, "&Select All", import and
// export of Snort rules, and a reload while capture runs on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "analysis/RulesetSnapshot.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProgressForm.h"
#include "app/ui/SysLogModel.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/TarnApplication.h"
#include "app/ui/TemporaryRules.h"
#include "capture/PcapSource.h"
#include "logs/ui/LogForm.h"
#include "rules/RulesetFile.h"
#include "rules/SnortImport.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulesForm.h"
#include "rules/ui/RulesSetForm.h"
#include "support/TempDir.h"
#include "widgets/ContentWidth.h"
#include "widgets/IconComboBox.h"
#include "widgets/WarningDialog.h"

using namespace tarn;
using test::TTempDir;
namespace fs = std::filesystem;

namespace {

// Each rule is a TCP rule with its own content; the first `empty` ones test nothing at all.
TIdsRuleset MakeSet(const std::string& name, int rules, int empty = 0) {
  TIdsRuleset set;
  set.Rulesetname = name;
  for (int i = 0; i < rules; ++i) {
    TIdsRule& r = set.Rules.Add();
    r.Msg = name + " " + std::to_string(i);
    if (i < empty) continue;
    r.Protocol = 6;
    r.Content = name + std::to_string(i);
  }
  return set;
}

// A program directory: rules/ with three sets (one named in capitals), and a hidden set, a
// folder, a text file and a set whose name holds a line break, which are no rows.
struct TProgram {
  TTempDir Dir;
  TProgram() {
    fs::create_directories(Dir.Path() / "rules" / "folder.isf");
    Save("rules/b.isf", MakeSet("b", 2));
    Save("rules/A.isf", MakeSet("A", 1));
    Save("rules/c.isf", MakeSet("c", 3));
    Save("rules/.hidden.isf", MakeSet("hidden", 1));
    Dir.Write("rules/notes.txt", "not a rule set");
    Save("rules/two\nlines.isf", MakeSet("two lines", 1));  // no line of ruleset.rlf can name it
  }
  void Save(const std::string& name, const TIdsRuleset& set) const {
    QCOMPARE(SaveRuleset(set, Dir.File(name)), rfOk);
  }
  QString Path() const { return QString::fromStdString(Dir.Path().string()); }
  std::string Read(const std::string& name) const { return TTempDir::ReadAll(Dir.File(name)); }
};

std::unique_ptr<TfrmMain> MakeMain(const TProgram& program) {
  auto main = std::make_unique<TfrmMain>(program.Path());
  main->SetLoadPause(0);
  main->CreateSystemLog();
  main->CreateProgress();
  main->LoadRulesets();
  return main;
}

QStringList SystemLog(const TfrmMain& main) {
  QStringList rows;
  for (const auto& e : main.SystemLogWindow()->Model()->Entries()) rows << e.Message;
  return rows;
}

QStringList RowTexts(const TfrmRules* d) {
  QStringList out;
  for (int i = 0; i < d->lbRules()->count(); ++i) out << d->lbRules()->item(i)->text();
  return out;
}

QList<bool> Ticks(const TfrmRules* d) {
  QList<bool> out;
  for (int i = 0; i < d->lbRules()->count(); ++i)
    out << (d->lbRules()->item(i)->checkState() == Qt::Checked);
  return out;
}

// Runs fn on the next modal window of type W as soon as it is up.
template <typename W>
void OnNext(std::function<void(W*)> fn) {
  QTimer::singleShot(0, [fn] {
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    QVERIFY2(w, "the expected window did not come up");
    fn(w);
  });
}

// Attaches capture control through the capture helper and starts it on the loopback interface;
// null when the helper lists no loopback.
TCaptureController* StartCaptureOnLoopback(TfrmMain& main) {
  TCaptureController* c = AttachCaptureControl(
      main, std::make_unique<Tzniffer>(HelperCaptureBackend(TARN_PROGRAM_DIR)));
  const auto& names = c->Capture().AdapterNames();
  const auto lo = std::find(names.begin(), names.end(), "lo");
  if (lo == names.end()) return nullptr;
  c->AdapterBox()->setCurrentIndex(static_cast<int>(lo - names.begin()));
  main.Action(TMainCommand::Start)->trigger();
  return c;
}

// Sends UDP datagrams with a marker as payload to the discard port of 127.0.0.1.
class TLoopbackSender {
 public:
  explicit TLoopbackSender(std::string marker)
      : marker_(std::move(marker)), fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(9);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~TLoopbackSender() { close(fd_); }
  TLoopbackSender(const TLoopbackSender&) = delete;
  TLoopbackSender& operator=(const TLoopbackSender&) = delete;
  void Send(int n) const {
    for (int i = 0; i < n; ++i)
      sendto(fd_, marker_.data(), marker_.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
             sizeof to_);
  }

 private:
  std::string marker_;
  int fd_;
  sockaddr_in to_{};
};

// Runs fn once on the next modal window of type W that shows, however long it takes to come up.
template <typename W>
void WhenShown(std::function<void(W*)> fn) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    fn(window);
  });
  poll->start();
}

// Answers every message box that comes up with the next answer of its list (OK when the list is
// used up) and keeps their texts.
class TBoxes {
 public:
  explicit TBoxes(QList<QMessageBox::StandardButton> answers = {}) : answers_(answers) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->property("answered").toBool()) return;
      box->setProperty("answered", true);
      Texts << box->text();
      const auto answer = answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
      QVERIFY2(box->button(answer), qPrintable(box->text()));
      box->button(answer)->click();
    });
    timer_.start();
  }
  QStringList Texts;

 private:
  QList<QMessageBox::StandardButton> answers_;
  QTimer timer_;
};

const char* const kGoodRules =
    "# two rules\n"
    "alert tcp $EXTERNAL_NET any -> $HOME_NET 80 (msg:\"WEB attack\"; content:\"|90 90|\"; "
    "sid:1001;)\n"
    "alert udp any any -> any $HTTP_PORTS (msg:\"udp\"; content:\"x\"; sid:1002;)\n";

}  // namespace

class RulesetManagerTest : public QObject {
  Q_OBJECT
 private slots:
  void layoutAndCaptions() {
    TProgram program;
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    QCOMPARE(d.windowTitle(), QString("Rules"));
    QCOMPARE(d.size(), QSize(429, 278));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.lbRules()->size(), QSize(305, 241));
    const QList<QPair<const char*, QString>> buttons = {
        {"Button1", "Ok"},      {"Button2", "&Cancel"},     {"Button3", "&Import"},
        {"Button4", "&Export"}, {"Button6", "&Select All"}, {"Button5", "&Advance..."}};
    for (const auto& [name, text] : buttons) QCOMPARE(d.Button(name)->text(), text);
    QVERIFY(d.Button("Button1")->isDefault());
    QCOMPARE(d.Button("Button5")->geometry().bottom(), d.lbRules()->geometry().bottom());
    QCOMPARE(d.lbRules()->visualItemRect(d.lbRules()->item(0)).height(), 20);
    QCOMPARE(d.dlgOpen()->windowTitle(), QString("Import"));
    QCOMPARE(d.dlgOpen()->nameFilters(), QStringList("Rules Signatures files (*.rules)"));
    QCOMPARE(d.dlgOpen()->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(d.dlgOpen()->directory().absolutePath(),
             QString::fromStdString(program.Dir.File("rules")));
  }

  // The import dialog shows each column whole: the captions and every entry as the dialog
  // formats it (name, size, type, date). A very long file name does not push the other columns
  // out of view, nor the dialog off the screen.
  void importDialogShowsItsColumnsWhole_data() {
    QTest::addColumn<int>("nameLength");
    QTest::newRow("usual names") << 0;
    QTest::newRow("a very long name") << 240;
  }
  void importDialogShowsItsColumnsWhole() {
    QFETCH(int, nameLength);
    TProgram program;
    program.Dir.Write("rules/community-web-attacks.rules", std::string(123456, '#'));
    if (nameLength > 0) program.Dir.Write("rules/" + std::string(nameLength, 'n') + ".rules", "#");
    TfrmRules d(program.Dir.Path().string());
    QFileDialog* dialog = d.dlgOpen();
    auto* view = dialog->findChild<QTreeView*>();
    QVERIFY(view);
    dialog->show();
    QString cut;
    const auto whole = [&] {
      const QModelIndex root = view->rootIndex();
      const int rows = view->model()->rowCount(root);
      if (rows < (nameLength > 0 ? 3 : 2)) return false;  // folder.isf and the rule files
      QHeaderView* header = view->header();
      for (int c = 0; c < header->count(); ++c) {
        cut = view->model()->headerData(c, Qt::Horizontal).toString();
        if (header->sectionSize(c) < header->sectionSizeHint(c)) return false;
        for (int r = 0; r < rows; ++r) {
          cut = view->model()->index(r, c, root).data().toString();
          if (c == 0 && cut.size() > nameLength) continue;  // the long name is the one cut
          if (header->sectionSize(c) < CellWidth(view, cut, c == 0)) return false;
        }
      }
      cut = "the view";
      return header->length() <= view->viewport()->width();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(whole(), qPrintable(cut), 5000);
    QVERIFY(dialog->frameGeometry().width() <= dialog->screen()->availableGeometry().width());
    dialog->hide();
  }

  // Rows sorted without regard to case, ticked by exact names only; "Ok" writes the ticked rows
  // in row order and loads them in that order.
  void okWritesTheTickedRowsInListOrder() {
    TProgram program;
    program.Dir.Write("ruleset.rlf", "c.isf\r\nb.isf\r\nA.ISF\r\nmissing.isf\r\nb.isf ");
    auto main = MakeMain(program);
    QStringList rows;
    QList<bool> ticks;
    OnNext<TfrmRules>([&](TfrmRules* d) {
      rows = RowTexts(d);
      ticks = Ticks(d);
      d->Button("Button1")->click();
    });
    QSignalSpy loaded(main.get(), &TfrmMain::RulesetsLoaded);
    main->Action(TMainCommand::Rulesets)->trigger();
    QCOMPARE(rows, QStringList({"A.isf", "b.isf", "c.isf"}));
    QCOMPARE(ticks, QList<bool>({false, true, true}));
    QCOMPARE(program.Read("ruleset.rlf"), std::string("b.isf\r\nc.isf\r\n"));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(main->Rulesets().Count(), 3);
    QCOMPARE(main->Rulesets()[1].Rulesetname, std::string("b"));
    QCOMPARE(main->Rulesets()[2].Rulesetname, std::string("c"));
  }

  // "Ok" with no row ticked while sets are in use asks first: "No" keeps the dialog open and
  // changes nothing, "Yes" writes the empty list and leaves only the temporary rules.
  void noTickAsksThenWritesAnEmptyListAndLoadsOnlyTheTemporaryRules() {
    TProgram program;
    program.Dir.Write("ruleset.rlf", "b.isf\r\n");
    auto main = MakeMain(program);
    QStringList questions;
    bool stayedOpen = false;
    OnNext<TfrmRules>([&](TfrmRules* d) {
      d->lbRules()->item(1)->setCheckState(Qt::Unchecked);
      const auto answer = [&](QMessageBox::StandardButton button) {
        OnNext<QMessageBox>([&questions, button](QMessageBox* box) {
          questions << box->windowTitle() + ": " + box->text();
          box->button(button)->click();
        });
        d->Button("Button1")->click();
      };
      answer(QMessageBox::No);
      stayedOpen = d->isVisible() && !d->Confirmed;
      answer(QMessageBox::Yes);
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions[0],
             QString("Warning: No rule set is ticked. Ok unloads the 1 rule set(s) in "
                     "use, and only the temporary rules detect. Do you want to "
                     "continue ?"));
    QCOMPARE(program.Read("ruleset.rlf"), std::string());
    QCOMPARE(main->Rulesets().Count(), 1);

    // With no set in use there is nothing to lose, and nothing to ask.
    questions.clear();
    OnNext<TfrmRules>([](TfrmRules* d) { d->Button("Button1")->click(); });
    main->Action(TMainCommand::Rulesets)->trigger();
    QVERIFY(questions.isEmpty());
  }

  // An import keeps the ticks the list had and ticks the sets it wrote into the rules folder; a
  // cancelled one changes nothing. The system log hears what `tarn import` prints.
  void importKeepsTheTicksAndTicksTheNewSets() {
    TProgram program;
    program.Dir.Write("ruleset.rlf", "c.isf\r\n");
    const std::string source = program.Dir.Write("rules/new.rules", kGoodRules);
    auto main = MakeMain(program);
    QList<bool> afterCancel, afterImport;
    OnNext<TfrmRules>([&](TfrmRules* d) {
      d->lbRules()->item(1)->setCheckState(Qt::Checked);  // b, not yet written anywhere
      WhenShown<QFileDialog>([](QFileDialog* f) { f->reject(); });
      d->Button("Button3")->click();
      afterCancel = Ticks(d);
      WhenShown<QFileDialog>([&](QFileDialog* f) {
        // Typed, as the folder's listing may not be read yet.
        f->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(source));
        static_cast<QDialog*>(f)->accept();
      });
      d->Button("Button3")->click();
      afterImport = Ticks(d);
      d->Button("Button1")->click();
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QCOMPARE(afterCancel, QList<bool>({false, true, true}));        // A b c
    QCOMPARE(afterImport, QList<bool>({false, true, true, true}));  // A b c new
    QCOMPARE(program.Read("ruleset.rlf"), std::string("b.isf\r\nc.isf\r\nnew.isf\r\n"));
    QCOMPARE(main->Rulesets().Count(), 4);
    const QString shownSource = QString::fromStdString(source);
    const QStringList log = SystemLog(*main);
    QVERIFY2(log.contains(shownSource + ": 2 rules written to " +
                          QString::fromStdString(program.Dir.File("rules/new.isf"))),
             qPrintable(log.join("\n")));
    // The UDP rule's port test can never match.
    QVERIFY2(log.filter(shownSource + ": 1 of 2 rules can never match").size() == 1,
             qPrintable(log.join("\n")));
  }

  // "&Cancel" and the close box leave ruleset.rlf and the loaded sets alone, also after an
  // import, whose file stays.
  void cancelChangesNeitherListNorLoadedSets_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("&Cancel") << false;
    QTest::newRow("close box") << true;
  }
  void cancelChangesNeitherListNorLoadedSets() {
    QFETCH(bool, closeBox);
    TProgram program;
    program.Dir.Write("ruleset.rlf", "c.isf\r\nA.isf\r\n");
    const std::string source = program.Dir.Write("new.rules", kGoodRules);
    auto main = MakeMain(program);
    const auto snapshot = main->Snapshot();
    QSignalSpy loaded(main.get(), &TfrmMain::RulesetsLoaded);
    OnNext<TfrmRules>([&](TfrmRules* d) {
      d->ImportFiles({QString::fromStdString(source)});
      for (int i = 0; i < d->lbRules()->count(); ++i)
        d->lbRules()->item(i)->setCheckState(Qt::Checked);
      if (closeBox)
        d->close();
      else
        d->Button("Button2")->click();
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QCOMPARE(program.Read("ruleset.rlf"), std::string("c.isf\r\nA.isf\r\n"));
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(main->Snapshot(), snapshot);
    QVERIFY(fs::exists(program.Dir.File("new.isf")));
  }

  // The question comes on every press, whatever the number of rows.
  void selectAllAsksEveryTime_data() {
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<bool>("yes");
    QTest::newRow("rows, Yes") << true << true;
    QTest::newRow("rows, No") << true << false;
    QTest::newRow("no rows, Yes") << false << true;
  }
  void selectAllAsksEveryTime() {
    QFETCH(bool, withRows);
    QFETCH(bool, yes);
    TProgram program;
    if (!withRows) fs::remove_all(program.Dir.Path() / "rules");
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    if (withRows) d.TickNames({"b.isf"});
    const QList<bool> before = Ticks(&d);
    TBoxes boxes(
        {yes ? QMessageBox::Yes : QMessageBox::No, yes ? QMessageBox::Yes : QMessageBox::No});
    d.Button("Button6")->click();
    d.Button("Button6")->click();
    QCOMPARE(boxes.Texts, QStringList(2,
                                      "You want to select more then 5 Rulesets. That can slow "
                                      "down TARN. Do you want to continue ?"));
    QCOMPARE(Ticks(&d), yes ? QList<bool>(before.size(), true) : before);
  }

  // No ruleset.rlf: no row ticked. An unreadable one: the error in the system log, no dialog.
  void missingAndUnreadableList() {
    TProgram program;
    auto main = MakeMain(program);
    QList<bool> ticks;
    OnNext<TfrmRules>([&](TfrmRules* d) {
      ticks = Ticks(d);
      d->Button("Button2")->click();
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QCOMPARE(ticks, QList<bool>({false, false, false}));

    fs::create_directory(program.Dir.Path() / "ruleset.rlf");
    bool shown = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        shown = true;
        w->close();
      }
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    const QString last = SystemLog(*main).back();
    QVERIFY2(last.startsWith("Error: Object=actRulesets, Message=") && last.contains("ruleset.rlf"),
             qPrintable(last));
  }

  // "&Import" through its file dialog: the rule set lands beside the source, the list is rebuilt
  // with the ticks it had and the new set ticked; a cancelled dialog changes nothing.
  void importThroughTheFileDialogKeepsTheTicks_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a file chosen") << false;
    QTest::newRow("dialog cancelled") << true;
  }
  void importThroughTheFileDialogKeepsTheTicks() {
    QFETCH(bool, cancel);
    TProgram program;
    program.Dir.Write("rules/web.rules", kGoodRules);
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    d.TickNames({"A.isf", "c.isf"});
    OnNext<QFileDialog>([&](QFileDialog* dialog) {
      if (cancel) return dialog->reject();
      dialog->setDirectory(QString::fromStdString(program.Dir.File("rules")));
      dialog->selectFile("web.rules");
      static_cast<QDialog*>(dialog)->accept();
    });
    d.Button("Button3")->click();
    QCOMPARE(Ticks(&d),
             cancel ? QList<bool>({true, false, true}) : QList<bool>({true, false, true, true}));
    QCOMPARE(fs::exists(program.Dir.File("rules/web.isf")), !cancel);
    if (!cancel) QCOMPARE(RowTexts(&d), QStringList({"A.isf", "b.isf", "c.isf", "web.isf"}));
  }

  // A real rule file imports; one whose import stops writes nothing and says where, and the
  // files after it are still imported.
  void importWritesNothingForAFileThatStops() {
    TProgram program;
    const fs::path shared = fs::path(TARN_SHARED_TESTDATA) / "rules";
    const bool real = fs::exists(shared / "shellcode.rules");
    const std::string good = program.Dir.File("shellcode.rules");
    if (real)
      fs::copy_file(shared / "shellcode.rules", good);
    else
      program.Dir.Write("shellcode.rules", kGoodRules);
    const std::string bad = program.Dir.Write(
        "ports.rules",
        std::string(kGoodRules) + "alert tcp any [139,445] -> any any (msg:\"list\";)\n");
    TfrmRules d(program.Dir.Path().string());
    TBoxes boxes;
    d.ImportFiles({QString::fromStdString(bad), QString::fromStdString(good)});

    QCOMPARE(boxes.Texts.size(), 1);
    const QString error = boxes.Texts[0];
    QVERIFY2(error.contains(QString::fromStdString(bad)) && error.contains("line 4") &&
                 error.contains("alert tcp any [139,445] -> any any (msg:\"list\";)") &&
                 error.contains("Nothing was written"),
             qPrintable(error));
    QVERIFY(!fs::exists(program.Dir.File("ports.isf")));
    TIdsRuleset set;
    QCOMPARE(LoadRuleset(set, program.Dir.File("shellcode.isf")), rfOk);
    QCOMPARE(set.Rules.Count(), real ? 42 : 2);
    if (!real) qWarning("shared rule files not found; a small rule file stood in");
  }

  // A long import moves the shared progress window as it goes and hides it at the end.
  void longImportShowsItsProgress() {
    TProgram program;
    std::string text;
    for (int i = 0; i < 10000; ++i)
      text += "alert tcp any any -> any " + std::to_string(i % 65536) + " (msg:\"m" +
              std::to_string(i) + "\"; content:\"c\";)\n";
    const std::string source = program.Dir.Write("long.rules", text);
    TfrmRules d(program.Dir.Path().string());
    QStringList calls;
    QList<int> positions;
    TRulesFormHooks hooks;
    hooks.ShowProgress = [&] { calls << "show"; };
    hooks.SetProgress = [&](int position, int maximum, const QString& label) {
      QCOMPARE(maximum, 10000);
      QCOMPARE(label, QString("Importing long.rules..."));
      positions << position;
    };
    hooks.HideProgress = [&] { calls << "hide"; };
    d.SetHooks(hooks);
    d.ImportFiles({QString::fromStdString(source)});
    QCOMPARE(calls, QStringList({"show", "hide"}));
    QVERIFY2(positions.size() >= 10, qPrintable(QString::number(positions.size())));
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QCOMPARE(positions.last(), 10000);
    TIdsRuleset set;
    QCOMPARE(LoadRuleset(set, program.Dir.File("long.isf")), rfOk);
    QCOMPARE(set.Rules.Count(), 10000);
  }

  // An import that would replace an .isf asks; No keeps the file byte for byte.
  void replacingAnImportedSetAsks_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void replacingAnImportedSetAsks() {
    QFETCH(bool, yes);
    TProgram program;
    const std::string source = program.Dir.Write("web.rules", kGoodRules);
    program.Save("web.isf", MakeSet("edited by hand", 5));
    const std::string before = program.Read("web.isf");
    TfrmRules d(program.Dir.Path().string());
    TBoxes boxes({yes ? QMessageBox::Yes : QMessageBox::No});
    d.ImportFiles({QString::fromStdString(source)});
    QCOMPARE(boxes.Texts.size(), 1);
    QVERIFY2(boxes.Texts[0].contains(QString::fromStdString(program.Dir.File("web.isf"))),
             qPrintable(boxes.Texts[0]));
    TIdsRuleset set;
    QCOMPARE(LoadRuleset(set, program.Dir.File("web.isf")), rfOk);
    QCOMPARE(set.Rules.Count(), yes ? 2 : 5);
    if (!yes) QCOMPARE(program.Read("web.isf"), before);
  }

  // A missing rules folder shows an empty list, and the import still works.
  void missingRulesFolder() {
    TProgram program;
    fs::remove_all(program.Dir.Path() / "rules");
    const std::string source = program.Dir.Write("web.rules", kGoodRules);
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    QCOMPARE(d.lbRules()->count(), 0);
    d.ImportFiles({QString::fromStdString(source)});
    QVERIFY(fs::exists(program.Dir.File("web.isf")));
  }

  // "&Export" writes the selected set as Snort rules that import to the same rules.
  void exportWritesRulesThatImportBack() {
    TProgram program;
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    d.lbRules()->setCurrentRow(2);  // c.isf
    const std::string target = program.Dir.File("c-out.rules");
    QString filter;
    OnNext<QFileDialog>([&](QFileDialog* dialog) {
      filter = dialog->nameFilters().join(";");
      dialog->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(dialog)->accept();
    });
    d.Button("Button4")->click();
    QCOMPARE(filter, QString("Rules Signatures files (*.rules)"));
    TIdsRuleset back;
    ImportSnortRules(back, target);
    const TIdsRuleset original = MakeSet("c", 3);
    QCOMPARE(back.Rules.Count(), 3);
    for (int i = 0; i < 3; ++i) QVERIFY(back.Rules[i] == original.Rules[i]);
  }

  // "&Advance..." and a double-click open the selected row's file in the rule set editor,
  // modally; without a selection nothing opens.
  void advanceOpensTheSelectedSet() {
    TProgram program;
    TfrmRules d(program.Dir.Path().string());
    d.FillRulesetList();
    QStringList opened;
    const auto expectEditor = [&] {
      OnNext<TfrmRulesSet>([&](TfrmRulesSet* editor) {
        opened << QString::fromStdString(editor->FileName()) + " " +
                      QString::number(editor->Ruleset().Rules.Count());
        editor->close();
      });
    };
    bool anyWindow = false;
    QTimer::singleShot(0, [&] { anyWindow = QApplication::activeModalWidget() != nullptr; });
    d.Button("Button5")->click();
    QCoreApplication::processEvents();
    QVERIFY(!anyWindow);

    d.lbRules()->setCurrentRow(2);
    expectEditor();
    d.Button("Button5")->click();
    expectEditor();
    emit d.lbRules()->itemDoubleClicked(d.lbRules()->item(2));
    const QString c = QString::fromStdString(program.Dir.File("rules/c.isf")) + " 3";
    QCOMPARE(opened, QStringList({c, c}));
  }

  // "Delete Empty Rules" cleans and saves every set that loaded, never one that did not: a
  // damaged file stays byte for byte, a missing one is not created, and the log says why.
  void deleteEmptyRulesSkipsSetsThatDidNotLoad() {
    TProgram program;
    program.Save("rules/b.isf", MakeSet("b", 4, 2));  // two empty rules first
    program.Dir.Write("rules/damaged.isf", std::string(300, 'x'));
    program.Dir.Write("ruleset.rlf", "b.isf\r\ndamaged.isf\r\nmissing.isf\r\n");
    auto main = MakeMain(program);
    const std::string damaged = program.Read("rules/damaged.isf");
    OnNext<TfrmWarning>([](TfrmWarning* w) {
      QCOMPARE(w->lbMessage()->text(),
               QString("Warning: You are able to delete all rules with same content and rules "
                       "with empty content."));
      w->ProceedButton()->click();
    });
    main->Action(TMainCommand::DeleteEmptyRules)->trigger();

    QCOMPARE(program.Read("rules/damaged.isf"), damaged);
    QVERIFY(!fs::exists(program.Dir.File("rules/missing.isf")));
    TIdsRuleset b;
    QCOMPARE(LoadRuleset(b, program.Dir.File("rules/b.isf")), rfOk);
    QCOMPARE(b.Rules.Count(), 2);
    QCOMPARE(main->Rulesets()[1].Rules.Count(), 2);
    const QString log = SystemLog(*main).join("\n");
    for (const char* name : {"damaged.isf", "missing.isf"})
      QVERIFY2(log.contains(QString("Delete Empty Rules skipped \"%1\": it did not load")
                                .arg(QString::fromStdString(program.Dir.File("rules/") + name))),
               qPrintable(log));
    QVERIFY(!main->ProgressWindow()->isVisible());
  }

  // "Delete Empty Rules" works on each file as it is now: an edit saved since the last load stays,
  // a rule deleted in the temporary-rules window does not come back, and only rules that test
  // nothing go (a rule of addresses and ports alone stays). The window then shows its file, the
  // loaded sets are the cleaned files, and one row says what went.
  void deleteEmptyRulesWorksOnTheFilesAsTheyAreNow() {
    TProgram program;
    TIdsRuleset b = MakeSet("b", 4, 2);  // two blank rules first
    TIdsRule& ports = b.Rules.Add();     // no content, TTL, Seq or Ack, but a port test
    ports.Protocol = 6;
    ports.DestPortmode = 1;
    ports.DestPortFrom = 80;
    program.Save("rules/b.isf", b);
    TIdsRuleset temporary = MakeSet("tmp", 3, 1);  // a blank rule first
    program.Save("tmprules.isf", temporary);
    program.Dir.Write("ruleset.rlf", "b.isf\r\n");
    auto main = MakeMain(program);
    TfrmRulesSet* window = OpenTemporaryRules(*main);
    QCOMPARE(window->Model()->rowCount(), 3);

    // Since the load: rule "tmp 1" deleted in the window, b.isf edited in an editor.
    window->SelectRule(1);
    {
      TBoxes yes({QMessageBox::Yes});
      window->Action(TRulesSetCommand::Delete)->trigger();
    }
    b.Rules[3].Content = "edited";
    program.Save("rules/b.isf", b);

    OnNext<TfrmWarning>([](TfrmWarning* w) { w->ProceedButton()->click(); });
    main->Action(TMainCommand::DeleteEmptyRules)->trigger();

    TIdsRuleset onDisk;
    QCOMPARE(LoadRuleset(onDisk, program.Dir.File("rules/b.isf")), rfOk);
    QCOMPARE(onDisk.Rules.Count(), 3);
    QCOMPARE(onDisk.Rules[1].Content, std::string("edited"));
    QCOMPARE(onDisk.Rules[2].DestPortFrom, 80);
    TIdsRuleset tmpOnDisk;
    QCOMPARE(LoadRuleset(tmpOnDisk, program.Dir.File("tmprules.isf")), rfOk);
    QCOMPARE(tmpOnDisk.Rules.Count(), 1);
    QCOMPARE(tmpOnDisk.Rules[0].Msg, std::string("tmp 2"));
    QCOMPARE(window->Model()->rowCount(), 1);
    QCOMPARE(window->Ruleset().Rules[0].Msg, std::string("tmp 2"));
    QCOMPARE(main->Rulesets()[0].Rules.Count(), 1);
    QVERIFY(main->Rulesets()[1].Rules[1] == onDisk.Rules[1]);
    QCOMPARE(SystemLog(*main).filter("Delete Empty Rules removed").join("\n"),
             QString("Delete Empty Rules removed 3 rules from 2 sets"));
  }

  // Each save of the temporary-rules window reaches the matcher at once: set 0 of the loaded
  // sets and of the snapshot is the file as saved, the other sets stay as they were, and the
  // system log says so.
  void temporaryRulesWindowSavesReachTheMatcher() {
    TProgram program;
    program.Save("tmprules.isf", MakeSet("tmp", 2));
    program.Dir.Write("ruleset.rlf", "c.isf\r\n");
    auto main = MakeMain(program);
    TfrmRulesSet* window = OpenTemporaryRules(*main);
    const auto before = main->Snapshot();
    QSignalSpy loaded(main.get(), &TfrmMain::RulesetsLoaded);
    window->SelectRule(0);
    {
      TBoxes yes({QMessageBox::Yes});
      window->Action(TRulesSetCommand::Delete)->trigger();
    }
    QCOMPARE(loaded.count(), 1);
    const auto after = main->Snapshot();
    QVERIFY(after != before);
    QCOMPARE(after->Sets.Count(), 2);
    QCOMPARE(after->Sets[0].Rules.Count(), 1);
    QCOMPARE(after->Sets[0].Rules[0].Msg, std::string("tmp 1"));
    QCOMPARE(after->Sets[1].Rulesetfilename, before->Sets[1].Rulesetfilename);
    QCOMPARE(after->Sets[1].Rules.Count(), 3);
    QCOMPARE(main->PanelText(1), QString("4 Rules from 2 Sets"));
    QCOMPARE(SystemLog(*main).last(),
             QString("Temporary rules in use: 1 Rule; 4 Rules from 2 Sets loaded"));
  }

  // During a capture on loopback, a rule written in the temporary-rules window detects the next
  // frames without a reload of the rule sets.
  void temporaryRuleDetectsDuringCaptureWithoutAReload() {
    std::string message, reason;
    if (!TLivePcapSource::Open("lo", true, message, reason))
      QSKIP("the capture helper needs root or its capabilities to open loopback");
    TProgram program;
    program.Save("tmprules.isf", MakeSet("tmp", 0));
    program.Dir.Write("ruleset.rlf", "b.isf\r\n");
    auto main = MakeMain(program);
    TfrmRulesSet* window = OpenTemporaryRules(*main);
    TCaptureController* c = StartCaptureOnLoopback(*main);
    QVERIFY(c);
    QCOMPARE(c->State(), TCaptureState::Running);

    const std::string marker = "tarn-temporary-probe-" + std::to_string(getpid());
    TLoopbackSender sender(marker);
    const auto send = [&](int n) { sender.Send(n); };
    send(10);
    QTRY_COMPARE_WITH_TIMEOUT(main->PanelText(3).toInt() >= 10, true, 5000);
    QCOMPARE(c->LogWindow()->Model().rowCount(), 0);

    WhenShown<QDialog>([&](QDialog* dialog) {
      QCOMPARE(dialog->objectName(), QString("frmRuleProp"));
      dialog->findChild<QComboBox*>("cmdProtocol")->setCurrentIndex(1);  // UDP
      dialog->findChild<QComboBox*>("cmdSource")->setCurrentIndex(0);    // any
      dialog->findChild<QComboBox*>("cmdDest")->setCurrentIndex(0);
      dialog->findChild<QLineEdit*>("txtMsg")->setText("typed during capture");
      dialog->findChild<QPlainTextEdit*>("memContent")->setPlainText(QString::fromStdString(marker));
      dialog->findChild<QPushButton*>("btnOk")->click();
    });
    window->Action(TRulesSetCommand::NewRule)->trigger();
    QCOMPARE(window->Ruleset().Rules.Count(), 1);
    send(10);
    QTRY_COMPARE_WITH_TIMEOUT(c->LogWindow()->Model().rowCount(), 10, 5000);
    main->Action(TMainCommand::Stop)->trigger();
    const TIdsLogModel& m = c->LogWindow()->Model();
    QCOMPARE(m.data(m.index(0, 4), Qt::DisplayRole).toString(), QString("typed during capture"));
    QCOMPARE(m.rowCount(), 10);
  }

  void cancelledDeleteChangesNothing() {
    TProgram program;
    program.Save("rules/b.isf", MakeSet("b", 4, 2));
    program.Dir.Write("ruleset.rlf", "b.isf\r\n");
    auto main = MakeMain(program);
    const std::string before = program.Read("rules/b.isf");
    QSignalSpy loaded(main.get(), &TfrmMain::RulesetsLoaded);
    OnNext<TfrmWarning>([](TfrmWarning* w) { w->CancelButton()->click(); });
    main->Action(TMainCommand::DeleteEmptyRules)->trigger();
    QCOMPARE(program.Read("rules/b.isf"), before);
    QCOMPARE(loaded.count(), 0);
  }

  // While capture runs on loopback, "Ok" in the manager swaps the rule sets: every frame sent
  // before, during and after the swap raises exactly one alert, first from the old set, then
  // from the new one, never from both or neither.
  void reloadDuringCaptureLosesNoFrame() {
    std::string message, reason;
    if (!TLivePcapSource::Open("lo", true, message, reason))
      QSKIP("the capture helper needs root or its capabilities to open loopback");
    TProgram program;
    const std::string marker = "tarn-manager-probe-" + std::to_string(getpid());
    for (const char* name : {"old", "new"}) {
      TIdsRuleset set;
      TIdsRule& r = set.Rules.Add();
      r.Protocol = 17;
      r.Content = marker;
      r.Msg = name;
      program.Save(std::string("rules/") + name + ".isf", set);
    }
    program.Dir.Write("ruleset.rlf", "old.isf\r\n");
    auto main = MakeMain(program);
    TCaptureController* c = StartCaptureOnLoopback(*main);
    QVERIFY(c);
    QCOMPARE(c->State(), TCaptureState::Running);

    TLoopbackSender datagrams(marker);
    int sent = 0;
    const auto send = [&](int n) {
      datagrams.Send(n);
      sent += n;
    };
    send(20);
    QTRY_COMPARE_WITH_TIMEOUT(c->LogWindow()->Model().rowCount(), sent, 5000);
    // Frames keep arriving while the manager is open and while the sets are swapped.
    QTimer sender;
    connect(&sender, &QTimer::timeout, [&] { send(5); });
    sender.start(1);
    OnNext<TfrmRules>([&](TfrmRules* d) {
      for (int i = 0; i < d->lbRules()->count(); ++i)
        d->lbRules()->item(i)->setCheckState(d->RowName(i) == "new.isf" ? Qt::Checked
                                                                        : Qt::Unchecked);
      QTest::qWait(20);
      d->Button("Button1")->click();
    });
    main->Action(TMainCommand::Rulesets)->trigger();
    QTest::qWait(20);
    sender.stop();
    send(20);
    QTRY_COMPARE_WITH_TIMEOUT(c->LogWindow()->Model().rowCount(), sent, 10000);
    main->Action(TMainCommand::Stop)->trigger();

    const TIdsLogModel& m = c->LogWindow()->Model();
    QCOMPARE(m.rowCount(), sent);
    int firstNew = -1;
    for (int row = 0; row < m.rowCount(); ++row) {
      const QString msg = m.data(m.index(row, 4), Qt::DisplayRole).toString();
      if (msg == "new" && firstNew < 0) firstNew = row;
      QCOMPARE(msg, QString(firstNew < 0 ? "old" : "new"));
    }
    QVERIFY2(firstNew >= 20 && firstNew <= sent - 20,
             qPrintable(QString("first new alert %1 of %2").arg(firstNew).arg(sent)));
    QCOMPARE(main->PanelText(5), QString::number(sent));
  }
};

int main(int argc, char** argv) {
  tarn::TApplication app(argc, argv);
  // The file dialogs keep their column widths and folders in the user's Qt settings: here in a
  // folder of the run's own, so that no run starts from what an earlier one left.
  TTempDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(settings.Path().string()));
  RulesetManagerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RulesetManager_test.moc"
