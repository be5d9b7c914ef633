// The shell composes capture control into the main window.
#include "app/ui/CaptureSetup.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "analysis/ProtocolNames.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "analysis/ui/StatisticsForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/RecentFiles.h"
#include "app/ui/TemporaryRules.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "logs/ui/LogForm.h"
#include "logs/ui/RuleOfHit.h"
#include "pipeline/CaptureSettings.h"
#include "widgets/CommandGuard.h"
#include "widgets/IconComboBox.h"
#include "widgets/KeepAliveSubWindow.h"

namespace tarn {

// The options are read from iniPath each time the lambda is called, not once here; the lambda
// holds its own copy of the path.
TCaptureBackend WorkstationCaptureBackend(const std::string& helperDir,
                                          const std::string& iniPath) {
  return HelperCaptureBackend(helperDir, [iniPath] { return LoadCaptureOptions(iniPath); });
}

// Adds the file progress widget to the status bar, enables Open and wires its dialog, and sets up
// the recent-file list in the File menu.
void AttachCaptureFiles(TfrmMain& main, TCaptureController& c) {
  main.statusBar()->addPermanentWidget(c.FileProgressWidget());
  // "&Open" reads a capture file into the IDS log and the traffic monitor; the files opened
  // last follow it in the File menu.
  QAction* open = main.Action(TMainCommand::Open);
  open->setShortcut(QKeySequence::Open);
  open->setToolTip(QStringLiteral("Open a capture file"));
  open->setEnabled(true);
  auto* fileMenu = main.menuBar()->findChild<QMenu*>(QStringLiteral("mnuFile"));
  // Handed to TRecentFiles together with the menu; it stays null when the menu is not found or
  // Open is its last item.
  QAction* afterOpen = nullptr;
  if (fileMenu) {
    const QList<QAction*> items = fileMenu->actions();
    const qsizetype at = items.indexOf(open);
    if (at >= 0 && at + 1 < items.size()) afterOpen = items[at + 1];
  }
  auto* recent = new TRecentFiles(
      main.ProgramFile("tarn.ini"), fileMenu, afterOpen,
      [&c](const QString& path) { c.OpenCaptureFile(path); }, &c);
  // A path joins the list when the controller emits CaptureFileOpened, not when it is chosen in
  // the dialog; a problem reported by Add goes to the system log.
  QObject::connect(&c, &TCaptureController::CaptureFileOpened, recent,
                   [recent, &main](const QString& path) {
                     const QString problem = recent->Add(path);
                     if (!problem.isEmpty()) main.AddSysLog(kLogError, problem);
                   });
  QObject::connect(open, &QAction::triggered, &c, [&c, &main, recent] {
    // The dialog starts in the folder of the first recent file, or in the dialog's default when
    // the list is empty.
    const QString folder =
        recent->Files().isEmpty() ? QString() : QFileInfo(recent->Files().first()).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        &main, QStringLiteral("Open Capture File"), folder,
        QStringLiteral("Capture files (*.pcap *.pcapng *.cap *.gz);;All files (*)"));
    if (!path.isEmpty()) c.OpenCaptureFile(path);
  });
}

void OpenCaptureFileSoon(TCaptureController& c, const QString& path) {
  // Deferred to the event loop, so the open runs only once the loop is running; with c as the
  // context object, the call is dropped if c is destroyed first.
  QTimer::singleShot(0, &c, [&c, path] { c.OpenCaptureFile(path); });
}

// Builds the capture controller as a child of main, puts its widgets into the toolbars and child
// windows, and connects it both ways to the main window; a capture passed in replaces the
// helper-backed default.
TCaptureController* AttachCaptureControl(TfrmMain& main, std::unique_ptr<Tzniffer> capture) {
  // The workstation never captures itself, also as root: one path, and no capture rights in a
  // process that loads toolkit plugins.
  const std::string ini = main.ProgramFile("tarn.ini");
  if (!capture)
    capture = std::make_unique<Tzniffer>(WorkstationCaptureBackend(CaptureHelperDirectory(), ini));
  // One protocol name table is shared by the controller and both rule-opening handlers below.
  auto names = std::make_shared<const TProtocolNames>(main.ProgramFile(kProtocolNamesFile));
  auto* c = new TCaptureController(std::move(capture), names, &main, &main);
  c->SetProgramDir(main.ProgramDir());

  main.ToolBar(TMainToolBar::Adapters)->addWidget(c->AdapterBox());
  main.ToolBar(TMainToolBar::Filter)->addWidget(c->FilterBar());

  c->BindActions(main.Action(TMainCommand::Start), main.Action(TMainCommand::Stop),
                 main.Action(TMainCommand::Pause));
  main.AttachChild(TMainChild::Trafficmonitor, c->SnifferWindow());
  main.AttachChild(TMainChild::IdsLog, c->LogWindow());
  // Opened on demand from the Window menu; it counts from the start all the same.
  if (TKeepAliveSubWindow* frame =
          main.AttachChild(TMainChild::Statistics, c->StatisticsWindow())) {
    frame->resize(980, 720);
    frame->hide();
  }
  AttachCaptureFiles(main, *c);

  QObject::connect(c, &TCaptureController::SysLog, &main, &TfrmMain::AddSysLog);
  QObject::connect(c, &TCaptureController::PanelText, &main, &TfrmMain::SetPanelText);
  QObject::connect(&main, &TfrmMain::RulesetsLoaded, c, &TCaptureController::SetRulesets);
  QObject::connect(&main, &TfrmMain::InternalNetworkChanged, c,
                   &TCaptureController::SetInternalNetwork);
  QObject::connect(&main, &TfrmMain::ClearLogRequested, c, &TCaptureController::ClearLog);
  QObject::connect(&main, &TfrmMain::ClockTick, c, &TCaptureController::ElapsedTick);
  // The controller is shut down when main announces that it is being destroyed.
  QObject::connect(&main, &TfrmMain::Destroying, c, &TCaptureController::Shutdown);
  // The thread count is read again from the ini file on each call.
  c->SetMatchThreads([ini] { return LoadMatchThreads(ini); });
  c->SetStartNote([ini] {
    std::string problem;
    const TLiveCaptureOptions options = LoadCaptureOptions(ini, &problem);
    std::vector<std::string> lines;
    if (!problem.empty()) lines.push_back(problem);
    // Cleared so that a problem from loading the capture options is not reported a second time
    // after LoadMatchThreads.
    problem.clear();
    LoadMatchThreads(ini, &problem);
    if (!problem.empty()) lines.push_back(problem);
    if (!options.Filter.empty()) lines.push_back("Capture filter: " + options.Filter);
    return lines;
  });
  // A double-click on a hit opens its rule; a set position that is no longer loaded ends in the
  // error handler (the system log).
  TfrmLog* log = c->LogWindow();
  // The lambda holds main by reference; its connection context is main, so it cannot run after
  // main is gone.
  QObject::connect(log, &TfrmLog::RuleActivated, &main, [&main, log, names](int set, int rule) {
    Guarded(log, [&] {
      OpenRuleOfHit(log, main.Rulesets(), TemporaryRulesWindow(main), set, rule, names);
    });
  });
  // So does a double-click on a rule of the statistics window.
  TfrmStatistics* stats = c->StatisticsWindow();
  QObject::connect(
      stats, &TfrmStatistics::RuleActivated, &main, [&main, stats, names](int set, int rule) {
        Guarded(stats, [&] {
          OpenRuleOfHit(stats, main.Rulesets(), TemporaryRulesWindow(main), set, rule, names);
        });
      });
  // The current state is pushed once, after the connections exist, so later changes arrive through
  // the signals.
  c->SetRulesets(main.Snapshot());
  c->SetInternalNetwork(main.InternalNetwork());
  c->SetAlertFrameLimit(LoadAlertFrameBytes(main.ProgramFile("tarn.ini")));
  c->SetMaxLogRows(LoadMaxLogRows(main.ProgramFile("tarn.ini")));
  // Called last, once rule sets, network and limits have been set.
  c->UpdateStatus();
  return c;
}

}  // namespace tarn
