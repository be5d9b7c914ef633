// The rule set editor where the workstation uses it: the temporary-rules window of the start, the
// way from a real IDS log hit to its rule (and from a stale one to the system log), and the
// stand-alone viewer, in the process and as the program started by "/RSHOW" and by the desktop.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "app/FileAssociation.h"
#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "app/ui/RulesetViewer.h"
#include "app/ui/SysLogModel.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/TarnApplication.h"
#include "app/ui/TemporaryRules.h"
#include "app/ui/Workstation.h"
#include "logs/ui/LogForm.h"
#include "rules/RulesetFile.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulesSetForm.h"
#include "support/FaultEnv.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "widgets/IconComboBox.h"
#include "widgets/KeepAliveSubWindow.h"

using namespace tarn;
using test::TTempDir;

namespace {

QString Dir(const TTempDir& dir) {
  return QString::fromStdString(dir.Path().string());
}

// A set whose rules match TCP frames carrying the contents given; "" makes a UDP rule that no
// TCP frame matches.
void WriteSet(const std::string& path, const std::string& name,
              const std::vector<std::string>& contents, bool readOnly = false) {
  TIdsRuleset set;
  set.Rulesetname = name;
  set.ReadOnly = readOnly;
  for (const std::string& content : contents) {
    TIdsRule& rule = set.Rules.Add();
    rule.Protocol = content.empty() ? 17 : 6;
    rule.Content = content.empty() ? "never" : content;
    rule.Msg = name + " " + rule.Content;
  }
  QCOMPARE(SaveRuleset(set, path), rfOk);
}

std::vector<std::pair<int, QString>> SysLogRows(const TfrmMain& main) {
  std::vector<std::pair<int, QString>> rows;
  for (const auto& e : main.SystemLogWindow()->Model()->Entries())
    rows.emplace_back(e.Kind, e.Message);
  return rows;
}

void DoubleClickRow(QTableView* view, int row) {
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// The editor a modal loop shows, looked at and closed as soon as it is up.
struct TSeenEditor {
  bool Seen = false;
  std::string FileName;
  int Selected = -2;
  bool RowInView = false;
  QString Caption;
};

void LookAtNextEditor(TSeenEditor& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* editor = qobject_cast<TfrmRulesSet*>(QApplication::activeModalWidget());
    if (!editor) return;
    QTimer::singleShot(0, editor, [&seen, editor] {  // after its own scroll at its real size
      seen.Seen = true;
      seen.FileName = editor->FileName();
      seen.Selected = editor->SelectedIndex();
      seen.Caption = editor->windowTitle();
      if (seen.Selected >= 0) {
        const QRect cell = editor->lView()->visualRect(editor->Model()->index(seen.Selected, 0));
        seen.RowInView = editor->lView()->viewport()->rect().contains(cell.center());
      }
      editor->close();
    });
  });
}

// Desktop entry Exec values: arguments split at blanks, double quotes group, a backslash inside
// them takes the next character; the value itself escapes its backslashes once more.
QStringList ExecArguments(const std::string& value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    unescaped += value[i];
  }
  QStringList args;
  QString current;
  bool quoted = false, any = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (quoted && c == '\\' && i + 1 < unescaped.size()) {
      current += QChar::fromLatin1(unescaped[++i]);
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !current.isEmpty()) args << current;
      current.clear();
      any = false;
    } else {
      current += QChar::fromLatin1(c);
    }
  }
  if (any || !current.isEmpty()) args << current;
  return args;
}

struct TViewerRun {
  int Status = -1;
  QStringList Lines;
  QString Err;
};

TViewerRun RunViewer(const QString& program, const QStringList& args, const TTempDir& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TARN32_VIEWER_REPORT", "1");
  env.insert("HOME", Dir(home));
  env.insert("XDG_DATA_HOME", Dir(home) + "/data");
  p.setProcessEnvironment(env);
  p.start(program, args);
  TViewerRun run;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  run.Err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

}  // namespace

class RuleEditorUsesTest : public QObject {
  Q_OBJECT
 private slots:
  // At the very first start the window opens on a file that is not there yet; the start writes
  // the file a moment later. "Temporarly Rules" brings the window to the front.
  void workstationKeepsATemporaryRulesWindow() {
    TTempDir dir;
    TWorkstationOptions options;
    options.ProgramDir = Dir(dir);
    options.SplashMs = 0;
    options.LoadPauseMs = 0;
    bool fileBeforeWindow = true;
    options.OpenTemporaryRules = [&](TfrmMain& main) {
      fileBeforeWindow = std::filesystem::exists(dir.File("tmprules.isf"));
      OpenTemporaryRules(main);
    };
    const auto main = StartWorkstation(options);
    QVERIFY(!fileBeforeWindow);
    TfrmRulesSet* temp = TemporaryRulesWindow(*main);
    QVERIFY(temp);
    QVERIFY(temp->TemporaryEditor());
    QCOMPARE(temp->FileName(), dir.File("tmprules.isf"));
    QCOMPARE(temp->Model()->rowCount(), 0);
    QVERIFY(!temp->menuWidget());
    QCOMPARE(temp->toolBarArea(temp->ToolBar()), Qt::RightToolBarArea);
    QVERIFY(!temp->Action(TRulesSetCommand::Open)->isVisible());
    QVERIFY(!temp->Action(TRulesSetCommand::Save)->isVisible());
    QVERIFY(std::filesystem::exists(dir.File("tmprules.isf")));

    QAction* show = main->Action(TMainCommand::TemporaryRules);
    QVERIFY(show->isEnabled());
    QMdiSubWindow* frame = main->ChildFrame(TMainChild::TemporaryRules);
    frame->showMinimized();
    main->MdiArea()->setActiveSubWindow(main->MdiArea()->subWindowList().last());
    show->trigger();
    QVERIFY(!frame->isMinimized());
    QCOMPARE(main->MdiArea()->activeSubWindow(), frame);
  }

  // A real frame through capture, pipeline and matcher: one hit in the temporary rules and one in
  // the second rule of a loaded set. The second opens the set's file modally with that rule
  // selected; the first selects the rule in the temporary-rules window, which stays behind. Once
  // the sets are loaded again without that set, its hit writes an error and opens nothing.
  void doubleClickOnAHitLeadsToItsRule() {
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "rules");
    WriteSet(dir.File("tmprules.isf"), "Temporary Rules", {"attack"}, true);
    WriteSet(dir.File("rules/web.isf"), "web", {"", "attack", ""});
    dir.Write("ruleset.rlf", "web.isf\r\n");
    test::TPcapWriter(dir.File("hit.pcap"))
        .Add(test::TFrameBuilder::Tcp()
                 .From("10.0.0.9")
                 .To("192.168.1.2")
                 .Payload("an attack")
                 .Build());

    auto main = std::make_unique<TfrmMain>(Dir(dir));
    main->SetLoadPause(0);
    TfrmRulesSet* temp = OpenTemporaryRules(*main);
    main->CreateSystemLog();
    TCaptureController* c = AttachCaptureControl(
        *main, std::make_unique<Tzniffer>(CaptureFileBackend(dir.File("hit.pcap"))));
    main->LoadRulesets();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    c->AdapterBox()->setCurrentIndex(0);
    main->Action(TMainCommand::Start)->trigger();
    QTableView* view = c->LogWindow()->lView();
    QTRY_COMPARE(view->model()->rowCount(), 2);
    const auto cell = [&](int r, int col) {
      return view->model()->data(view->model()->index(r, col)).toString();
    };
    QCOMPARE(cell(0, 5) + "/" + cell(0, 6), QString("0/0"));
    QCOMPARE(cell(1, 5) + "/" + cell(1, 6), QString("1/1"));
    main->ChildFrame(TMainChild::IdsLog)->ShowInFront();

    TSeenEditor seen;
    LookAtNextEditor(seen);
    DoubleClickRow(view, 1);
    QVERIFY(seen.Seen);
    QCOMPARE(seen.FileName, dir.File("rules/web.isf"));
    QCOMPARE(seen.Caption, QString("Ruleset (web)"));
    QCOMPARE(seen.Selected, 1);
    QVERIFY(seen.RowInView);
    QVERIFY(!QApplication::activeModalWidget());

    QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
    QVERIFY(active != main->ChildFrame(TMainChild::TemporaryRules));
    temp->SelectRule(-1);
    DoubleClickRow(view, 0);
    QCOMPARE(temp->SelectedIndex(), 0);
    QCOMPARE(main->MdiArea()->activeSubWindow(), active);
    QVERIFY(!QApplication::activeModalWidget());

    // The rule has gone from its file, or from the temporary rules, since the hit: the same
    // error as for a stale set, and nothing opens or is selected.
    WriteSet(dir.File("rules/web.isf"), "web", {""});
    temp->SelectRule(0);
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Yes)->click();
    });
    temp->Action(TRulesSetCommand::Delete)->trigger();
    QCOMPARE(temp->Ruleset().Rules.Count(), 0);
    for (int row : {1, 0}) {
      TSeenEditor gone;
      LookAtNextEditor(gone);
      DoubleClickRow(view, row);
      QTest::qWait(0);
      QVERIFY(!gone.Seen);
      QCOMPARE(SysLogRows(*main).back(),
               std::make_pair(2, QString("Error: Object=frmLog, Message=List index out of bounds "
                                         "(%1)")
                                     .arg(row)));
    }
    QCOMPARE(temp->SelectedIndex(), -1);

    dir.Write("ruleset.rlf", "");
    main->LoadRulesets();
    const size_t before = SysLogRows(*main).size();
    TSeenEditor none;
    LookAtNextEditor(none);
    DoubleClickRow(view, 1);
    QTest::qWait(0);
    QVERIFY(!none.Seen);
    const auto rows = SysLogRows(*main);
    QCOMPARE(rows.size(), before + 1);
    QCOMPARE(
        rows.back(),
        std::make_pair(2, QString("Error: Object=frmLog, Message=List index out of bounds (1)")));
    main->Action(TMainCommand::Stop)->trigger();
  }

  // The viewer in the process: the editor is the main window with the application's caption and
  // icon; an error reaching the message loop shows in an error box and the window stays.
  void viewerShowsTheFileAndItsErrorsInBoxes() {
    TTempDir dir;
    WriteSet(dir.File("a.isf"), "fixture", {"x", "y"});
    const auto viewer = StartRulesetViewer(dir.File("a.isf"));
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->isWindow());
    QCOMPARE(viewer->windowTitle(), QString("Ruleset (fixture)"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Ruleset (fixture)"));
    QCOMPARE(viewer->Model()->rowCount(), 2);

    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        icon = box->icon();
        box->accept();
      }
    });
    struct TThrowing : QObject {
      bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("cannot read /x/a.isf");
        return QObject::event(e);
      }
    } victim;
    QEvent boom(QEvent::User);
    QApplication::sendEvent(&victim, &boom);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(text, QString("cannot read /x/a.isf"));
    QVERIFY(viewer->isVisible());
  }

  // Root with another user's environment (sudo -E): the association is not written into that
  // user's data folder, where their links could point root's writes at root's own files; one line
  // says so and the viewer still opens.
  void associationIsNotWrittenIntoAnotherUsersDataFolder() {
    if (::geteuid() != 0) QSKIP("only root may give a data folder to another user");
    TTempDir home, files;
    WriteSet(files.File("web.isf"), "web", {"attack"});
    const std::string victim = files.Write("victim", "root's own file");
    const std::string mimePackages = Dir(home).toStdString() + "/data/mime/packages";
    std::filesystem::create_directories(mimePackages);
    // Where the old writer put its temporary file, opened following links.
    const std::string planted =
        mimePackages + "/" +
        std::filesystem::path(MimePackagePath("TARN_ISFfile")).filename().string() + ".tmp";
    QCOMPARE(::symlink(victim.c_str(), planted.c_str()), 0);
    for (const std::string& path :
         {Dir(home).toStdString() + "/data", Dir(home).toStdString() + "/data/mime", mimePackages})
      QCOMPARE(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
    QCOMPARE(::lchown(planted.c_str(), test::kNobody, test::kNobody), 0);
    const TViewerRun run = RunViewer(
        TARN_WORKSTATION, {"/RSHOW", QString::fromStdString(files.File("web.isf"))}, home);
    QCOMPARE(run.Status, 0);
    QCOMPARE(QString::fromStdString(TTempDir::ReadAll(victim)), QString("root's own file"));
    // A build below a folder that others may write to (a checkout in /tmp) is refused as the
    // desktop's program before any data folder is looked at.
    if (run.Err.contains("is writable by other users"))
      QSKIP(qPrintable("the program lies below a folder others may write to: " + run.Err));
    QVERIFY2(run.Err.contains("tarn32: file association not written: nothing is written into"),
             qPrintable(run.Err));
    QVERIFY(!std::filesystem::exists(Dir(home).toStdString() + "/data/applications"));
    QCOMPARE(run.Lines.value(0), QString("caption\tRuleset (web)"));
  }

  // A file that is not there shows its error box, naming it, and the viewer stays open, empty.
  void viewerOnAMissingFileSaysSo() {
    TTempDir dir;
    const std::string missing = dir.File("gone.isf");
    QString text;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        box->accept();
      }
    });
    const auto viewer = StartRulesetViewer(missing);
    QCOMPARE(text, QString::fromStdString(missing) + ": The file was not found.");
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->Model()->rowCount(), 0);
    QCOMPARE(viewer->FileName(), missing);
  }

  // tarn32 /RSHOW FILE as a process: the rules listed; the desktop entry it writes runs the same
  // viewer, here on a read-only set, whose notice shows over the window.
  void rshowAndTheDesktopEntryOpenTheViewer() {
    TTempDir home, files;
    WriteSet(files.File("web.isf"), "web", {"attack", ""});
    WriteSet(files.File("locked.isf"), "locked", {"x"}, true);
    const TViewerRun first = RunViewer(
        TARN_WORKSTATION, {"/RSHOW", QString::fromStdString(files.File("web.isf"))}, home);
    QCOMPARE(first.Status, 0);
    QVERIFY2(first.Lines.size() >= 4, qPrintable(first.Err));
    QCOMPARE(first.Lines[0], QString("caption\tRuleset (web)"));
    QCOMPARE(first.Lines[1], "status\t" + QString::fromStdString(files.File("web.isf")));
    QVERIFY(first.Lines[2].startsWith("row\t0\tTCP\tANY\tany\tANY\tany\tweb attack\tattack\t"));
    QVERIFY(first.Lines[3].startsWith("row\t0\tUDP\t"));
    QCOMPARE(first.Lines.size(), 4);

    const std::string entryPath =
        Dir(home).toStdString() + "/data/" + DesktopEntryPath("TARN_ISFfile");
    std::ifstream entry(entryPath);
    if (!entry) QSKIP(qPrintable("no desktop entry was written: " + first.Err));
    std::string line, exec;
    while (std::getline(entry, line))
      if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    QStringList args = ExecArguments(exec);
    QCOMPARE(args.size(), 3);
    QCOMPARE(args[1], QString("/RSHOW"));
    QCOMPARE(args[2], QString("%f"));
    args[2] = QString::fromStdString(files.File("locked.isf"));
    const QString program = args.takeFirst();
    const TViewerRun second = RunViewer(program, args, home);
    QCOMPARE(second.Status, 0);
    QVERIFY2(second.Lines.size() == 4, qPrintable(second.Lines.join('|') + second.Err));
    QCOMPARE(second.Lines[0], QString("caption\tRuleset (locked)"));
    QVERIFY(second.Lines[2].startsWith("row\t0\tTCP\t"));
    QCOMPARE(
        second.Lines[3],
        QString("box\tWarning\tThe Ruleset is marked read-only. You can only view the rules."));
  }
};

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  RuleEditorUsesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "RuleEditorUses_test.moc"
