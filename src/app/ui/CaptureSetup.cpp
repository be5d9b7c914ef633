// The shell composes capture control into the main window.
#include "app/ui/CaptureSetup.h"

#include <QToolBar>

#include "analysis/ProtocolNames.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/TemporaryRules.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "logs/ui/LogForm.h"
#include "logs/ui/RuleOfHit.h"
#include "pipeline/CaptureSettings.h"
#include "widgets/CommandGuard.h"
#include "widgets/IconComboBox.h"

namespace tarn {

TCaptureBackend WorkstationCaptureBackend(const std::string& helperDir,
                                          const std::string& iniPath) {
  return HelperCaptureBackend(helperDir, [iniPath] { return LoadCaptureOptions(iniPath); });
}

TCaptureController* AttachCaptureControl(TfrmMain& main, std::unique_ptr<Tzniffer> capture) {
  // The workstation never captures itself, also as root: one path, and no capture rights in a
  // process that loads toolkit plugins.
  const std::string ini = main.ProgramFile("tarn.ini");
  if (!capture)
    capture = std::make_unique<Tzniffer>(WorkstationCaptureBackend(CaptureHelperDirectory(), ini));
  auto names = std::make_shared<const TProtocolNames>(main.ProgramFile(kProtocolNamesFile));
  auto* c = new TCaptureController(std::move(capture), names, &main, &main);
  c->SetProgramDir(main.ProgramDir());

  main.ToolBar(TMainToolBar::Adapters)->addWidget(c->AdapterBox());
  main.ToolBar(TMainToolBar::Filter)->addWidget(c->FilterBar());

  c->BindActions(main.Action(TMainCommand::Start), main.Action(TMainCommand::Stop),
                 main.Action(TMainCommand::Pause));
  main.AttachChild(TMainChild::Trafficmonitor, c->SnifferWindow());
  main.AttachChild(TMainChild::IdsLog, c->LogWindow());

  QObject::connect(c, &TCaptureController::SysLog, &main, &TfrmMain::AddSysLog);
  QObject::connect(c, &TCaptureController::PanelText, &main, &TfrmMain::SetPanelText);
  QObject::connect(&main, &TfrmMain::RulesetsLoaded, c, &TCaptureController::SetRulesets);
  QObject::connect(&main, &TfrmMain::InternalNetworkChanged, c,
                   &TCaptureController::SetInternalNetwork);
  QObject::connect(&main, &TfrmMain::ClearLogRequested, c, &TCaptureController::ClearLog);
  QObject::connect(&main, &TfrmMain::ClockTick, c, &TCaptureController::ElapsedTick);
  QObject::connect(&main, &TfrmMain::Destroying, c, &TCaptureController::Shutdown);
  c->SetMatchThreads([ini] { return LoadMatchThreads(ini); });
  c->SetStartNote([ini] {
    std::string problem;
    const TLiveCaptureOptions options = LoadCaptureOptions(ini, &problem);
    std::vector<std::string> lines;
    if (!problem.empty()) lines.push_back(problem);
    problem.clear();
    LoadMatchThreads(ini, &problem);
    if (!problem.empty()) lines.push_back(problem);
    if (!options.Filter.empty()) lines.push_back("Capture filter: " + options.Filter);
    return lines;
  });
  // A double-click on a hit opens its rule; a set position that is no longer loaded ends in the
  // error handler (the system log).
  TfrmLog* log = c->LogWindow();
  QObject::connect(log, &TfrmLog::RuleActivated, &main, [&main, log, names](int set, int rule) {
    Guarded(log, [&] {
      OpenRuleOfHit(log, main.Rulesets(), TemporaryRulesWindow(main), set, rule, names);
    });
  });
  c->SetRulesets(main.Snapshot());
  c->SetInternalNetwork(main.InternalNetwork());
  c->SetAlertFrameLimit(LoadAlertFrameBytes(main.ProgramFile("tarn.ini")));
  c->SetMaxLogRows(LoadMaxLogRows(main.ProgramFile("tarn.ini")));
  c->UpdateStatus();
  return c;
}

}  // namespace tarn
