/*
 * The workstation's main window builds its commands from one table, places them in menus, tool
 * bars and eight status panels, and hosts the MDI children that other parts attach later. Actions
 * must exist before CreateMenus and CreateToolBars, which look them up in actions_. The window
 * also owns the state the rest of the program follows: tarn.ini's internal network and detection
 * mode, the loaded rule sets with the positions that failed to load, and the rule snapshot handed
 * out through RulesetsLoaded. Commands bound through Bind run inside Guarded with their action as
 * sender, and the application's exception handler reports errors to the system log under that
 * object's name.
 */
#include "app/ui/MainForm.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "analysis/RulesetSnapshot.h"
#include "app/ui/AboutForm.h"
#include "app/ui/HelpForm.h"
#include "app/ui/ProgressForm.h"
#include "app/ui/SettingsForm.h"
#include "app/ui/ShellStuff.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/TarnApplication.h"
#include "base/FileErrors.h"
#include "base/InternalNetwork.h"
#include "base/LogSettings.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "logs/ui/LogPrefForm.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "rules/RulesetList.h"
#include "rules/ui/RulesForm.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"
#include "widgets/KeepAliveSubWindow.h"
#include "widgets/MdiTiling.h"
#include "widgets/MenuMirror.h"
#include "widgets/StatusPanel.h"
#include "widgets/WarningDialog.h"

namespace tarn {
namespace {

// Marks a table entry without an icon; MakeAction tests for it, so no TIcon may cast to this
// value.
constexpr int kNoIcon = -1;
// The pause after each set that "Delete Empty Rules" saved, so that its progress can be followed.
constexpr unsigned long kDeletePauseMs = 25;
// One width per status panel, by index: 1 holds the rule summary, 3 to 7 the capture counters
// named in kPanelToolTips.
constexpr int kPanelWidths[TfrmMain::kStatusPanels] = {200, 150, 100, 70, 70, 70, 100, 80};
// The rule summary as wide as it gets with six-digit rule and two-digit set counts; the counters
// widen their panels only when a number outgrows them.
constexpr const char* kPanelSamples[TfrmMain::kStatusPanels] = {
    "", "000000 Rules from 00 Sets", "", "", "", "", "", ""};
// What each panel counts; the empty panels have nothing to explain.
constexpr const char* kPanelToolTips[TfrmMain::kStatusPanels] = {
    "",
    "Rules loaded, from how many rule sets",
    "",
    "Frames captured",
    "Frames listed by the display filter",
    "Alerts: rule hits",
    "Bytes captured",
    "Capture time elapsed"};

// Tool bar buttons of commands without a tool tip must not fall back to their caption.
class TNoToolTip : public QObject {
 public:
  using QObject::QObject;
  // Swallowing only ToolTip events leaves the button empty of hints while clicks and all other
  // events pass through.
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

// Lets the command table keep a TIcon and kNoIcon in the same int field.
int IconOf(TIcon icon) {
  return static_cast<int>(icon);
}

}  // namespace

// An empty programDir means the running program's directory; a given one is converted with
// QFile::encodeName to the local 8-bit form the std::string paths use.
TfrmMain::TfrmMain(const QString& programDir, QWidget* parent) : QMainWindow(parent) {
  programDir_ =
      programDir.isEmpty() ? ProgramDirectory() : QFile::encodeName(programDir).toStdString();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Marlowgrain IDS Beta 1"));
  setWindowIcon(Icon(TIcon::Application));
  resize(880, 480);
  setContextMenuPolicy(Qt::PreventContextMenu);  // the tool bars are not customisable

  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName(QStringLiteral("MdiArea"));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);
  // Order matters: menus and tool bars read actions_, so CreateActions must run first.
  CreateActions();
  CreateMenus();
  CreateToolBars();
  CreateStatusBar();

  // The creation handler proper, in its order.
  LoadSettings();
  QCoreApplication::setApplicationName(windowTitle());
  // Cleared again in the destructor, so a late exception cannot call into a destroyed window.
  if (TApplication* app = TApplication::Instance())
    app->SetExceptionHandler(
        [this](QObject* sender, const QString& message) { AppException(sender, message); });

  // ClockTick runs every 100 ms for the window's whole life; the timer is a child and stops with
  // it.
  clock_ = new QTimer(this);
  clock_->setInterval(100);
  connect(clock_, &QTimer::timeout, this, &TfrmMain::ClockTick);
  clock_->start();
}

TfrmMain::~TfrmMain() {
  // Emitted first, while every member is still valid, so listeners can let go of the window before
  // its children are destroyed.
  emit Destroying();
  if (TApplication* app = TApplication::Instance()) app->SetExceptionHandler({});
}

std::string TfrmMain::ProgramFile(const std::string& name) const {
  return JoinPath(programDir_, name);
}

// ---------------------------------------------------------------------------------------------
// Frame

QAction* TfrmMain::MakeAction(TMainCommand command, const QString& text, int icon,
                              bool hasToolTip) {
  // The window owns the action; noToolTip is read back by CreateToolBars to silence the button's
  // hint.
  auto* action = new QAction(text, this);
  if (icon != kNoIcon) action->setIcon(Icon(static_cast<TIcon>(icon)));
  if (!hasToolTip) action->setProperty("noToolTip", true);
  // actions_ is indexed by the command's value, so it must have a slot for every TMainCommand.
  actions_[static_cast<size_t>(command)] = action;
  return action;
}

// The action is passed to Guarded as sender, so a failing command is reported under its
// objectName, e.g. "Error: Object=actRulesets, Message=...".
void TfrmMain::Bind(TMainCommand command, void (TfrmMain::*handler)()) {
  QAction* action = Action(command);
  connect(action, &QAction::triggered, this,
          [this, action, handler] { Guarded(action, [this, handler] { (this->*handler)(); }); });
}

void TfrmMain::CreateActions() {
  using C = TMainCommand;
  using I = TIcon;
  struct TDef {
    C Command;
    const char* Name;
    const char* Text;
    int Icon;
    bool ToolTip;
  };
  // In Qt menu text "&" marks the mnemonic and "&&" shows one literal ampersand, so "Bug && FAQ
  // List" reads "Bug & FAQ List".
  const TDef defs[] = {
      {C::New, "actNew", "&New", IconOf(I::New), false},
      {C::Open, "actOpen", "&Open", IconOf(I::Open), false},
      {C::Save, "actSave", "&Save", IconOf(I::Save), false},
      {C::SaveAs, "actSaveAs", "Save &as...", kNoIcon, false},
      {C::Print, "actPrint", "&Print", IconOf(I::Print), false},
      {C::Exit, "actExit", "&Exit", kNoIcon, false},
      {C::Start, "actStart", "Start", IconOf(I::Start), true},
      {C::Stop, "actStop", "Stop", IconOf(I::Stop), true},
      {C::Pause, "actPause", "Pause", IconOf(I::Pause), true},
      {C::Logfiles, "actLogfiles", "&Logfiles", IconOf(I::Logfiles), false},
      {C::Settings, "actSettings", "&Settings...", IconOf(I::Settings), true},
      {C::Rulesets, "actRulesets", "Rulesets...", IconOf(I::Rulesets), true},
      {C::DeleteEmptyRules, "actDeleteEmptyRules", "Delete Empty Rules", kNoIcon, true},
      {C::TemporaryRules, "actTemporaryRules", "Temporarly Rules", IconOf(I::TemporaryRules), true},
      {C::ClearLog, "actClearLog", "&Clear Log", kNoIcon, true},
      {C::ReloadRulesets, "actReloadRulesets", "&Reload Rulesets", IconOf(I::Reload), true},
      {C::TileHorizontally, "actTileHorizontally", "Tile Horizontally", IconOf(I::TileHorizontally),
       true},
      {C::TileVertically, "actTileVertically", "Tile Vertically", IconOf(I::TileVertically), true},
      {C::IdsLog, "actIdsLog", "IDS &Log", IconOf(I::IdsLog), true},
      {C::SystemLog, "actSystemLog", "&System Log", IconOf(I::SystemLog), true},
      {C::Trafficmonitor, "actTrafficmonitor", "&Trafficmonitor", IconOf(I::TrafficMonitor), true},
      {C::Statistics, "actStatistics", "&Statistics", IconOf(I::Statistics), true},
      {C::Content, "actContent", "&Content", kNoIcon, true},
      {C::LatestInformation, "actLatestInformation", "&Latest Information", kNoIcon, true},
      {C::BugFaqList, "actBugFaqList", "Bug && FAQ List", kNoIcon, true},
      {C::GoToWebpage, "actGoToWebpage", "&Go to Webpage", kNoIcon, true},
      {C::About, "actAbout", "About...", kNoIcon, true},
  };
  for (const TDef& d : defs) {
    QAction* a = MakeAction(d.Command, QString::fromLatin1(d.Text), d.Icon, d.ToolTip);
    // These names are also what AppException reports as the failing object.
    a->setObjectName(QString::fromLatin1(d.Name));
  }
  Action(C::ReloadRulesets)->setShortcut(QKeySequence(Qt::Key_F5));

  // Commands whose windows are supplied by other parts stay disabled until they are attached;
  // the file commands have no document to act on.
  for (C c : {C::New, C::Open, C::Save, C::SaveAs, C::Print, C::Start, C::Stop, C::Pause,
              C::TemporaryRules, C::IdsLog, C::Trafficmonitor, C::Statistics})
    Action(c)->setEnabled(false);

  // Exit closes the window through its normal close path instead of quitting the application
  // directly.
  connect(Action(C::Exit), &QAction::triggered, this, &QWidget::close);
  Bind(C::Logfiles, &TfrmMain::CmdLogfiles);
  Bind(C::Settings, &TfrmMain::CmdSettings);
  Bind(C::Rulesets, &TfrmMain::CmdRulesets);
  Bind(C::DeleteEmptyRules, &TfrmMain::CmdDeleteEmptyRules);
  Bind(C::ReloadRulesets, &TfrmMain::CmdReloadRulesets);
  Bind(C::ClearLog, &TfrmMain::CmdClearLog);
  Bind(C::TileHorizontally, &TfrmMain::TileHorizontally);
  Bind(C::TileVertically, &TfrmMain::TileVertically);
  Bind(C::SystemLog, &TfrmMain::CmdShowSystemLog);
  Bind(C::Content, &TfrmMain::CmdContent);
  Bind(C::LatestInformation, &TfrmMain::CmdLatestInformation);
  Bind(C::BugFaqList, &TfrmMain::CmdBugFaqList);
  Bind(C::GoToWebpage, &TfrmMain::CmdGoToWebpage);
  Bind(C::About, &TfrmMain::CmdAbout);
  // Not bound through Bind: ShowChild does nothing while no frame is attached, and these commands
  // stay disabled until AttachChild enables them.
  connect(Action(C::IdsLog), &QAction::triggered, this, [this] { ShowChild(TMainChild::IdsLog); });
  connect(Action(C::Trafficmonitor), &QAction::triggered, this,
          [this] { ShowChild(TMainChild::Trafficmonitor); });
  connect(Action(C::TemporaryRules), &QAction::triggered, this,
          [this] { ShowChild(TMainChild::TemporaryRules); });
  connect(Action(C::Statistics), &QAction::triggered, this,
          [this] { ShowChild(TMainChild::Statistics); });
}

void TfrmMain::CreateMenus() {
  using C = TMainCommand;
  // nullptr stands for a separator line. A command that an earlier menu shows already gets a
  // mirror here, so that each menu lists it for a screen reader.
  QSet<QAction*> placed;
  // placed tracks actions already in an earlier menu; a second appearance gets a mirror named
  // after both, e.g. TemporaryRules in the Window menu becomes "actTemporaryRules_mnuWindow".
  const auto fill = [this, &placed](const QString& title, const char* name,
                                    std::initializer_list<QAction*> items) {
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    // Menu entries show no hints, whatever the action's ToolTip flag.
    menu->setToolTipsVisible(false);
    for (QAction* a : items) {
      if (!a) {
        menu->addSeparator();
      } else if (placed.contains(a)) {
        QAction* mirror = MirrorAction(a, menu);
        mirror->setObjectName(a->objectName() + QStringLiteral("_") + menu->objectName());
        menu->addAction(mirror);
      } else {
        menu->addAction(a);
        placed.insert(a);
      }
    }
  };
  fill(QStringLiteral("&File"), "mnuFile",
       {Action(C::New), Action(C::Open), nullptr, Action(C::Save), Action(C::SaveAs), nullptr,
        Action(C::Print), nullptr, Action(C::Exit)});
  fill(QStringLiteral("&Network"), "mnuNetwork",
       {Action(C::Start), Action(C::Stop), Action(C::Pause), nullptr, Action(C::Logfiles),
        Action(C::Settings)});
  fill(QStringLiteral("&Rules"), "mnuRules",
       {Action(C::Rulesets), Action(C::DeleteEmptyRules), nullptr, Action(C::TemporaryRules),
        nullptr, Action(C::ClearLog), nullptr, Action(C::ReloadRulesets)});
  fill(QStringLiteral("&Window"), "mnuWindow",
       {Action(C::TileHorizontally), Action(C::TileVertically), nullptr, Action(C::IdsLog),
        Action(C::SystemLog), nullptr, Action(C::TemporaryRules), Action(C::Trafficmonitor),
        Action(C::Statistics)});
  fill(QStringLiteral("&Help"), "mnuHelp",
       {Action(C::Content), nullptr, Action(C::LatestInformation), Action(C::BugFaqList), nullptr,
        Action(C::GoToWebpage), nullptr, Action(C::About)});
}

// The tool bars are filled in this order on the top area; one TNoToolTip filter, owned by the
// window, serves every silenced button.
void TfrmMain::CreateToolBars() {
  using C = TMainCommand;
  auto* noTip = new TNoToolTip(this);
  const auto bar = [this, noTip](TMainToolBar which, const QString& title, const char* name,
                                 std::initializer_list<QAction*> items) {
    QToolBar* tb = addToolBar(title);
    tb->setObjectName(QString::fromLatin1(name));
    tb->setMovable(false);
    tb->setFloatable(false);
    tb->setIconSize(QSize(20, 20));
    for (QAction* a : items) {
      if (!a) {
        tb->addSeparator();
        continue;
      }
      tb->addAction(a);
      // Only entries created with ToolTip false get the filter: New, Open, Save and Print here,
      // and Logfiles on the Network bar, while Settings keeps its hint.
      if (a->property("noToolTip").toBool()) tb->widgetForAction(a)->installEventFilter(noTip);
    }
    // Kept by kind so ToolBar() can hand the empty Adapters and Filter bars to capture setup.
    toolBars_[static_cast<size_t>(which)] = tb;
    return tb;
  };
  bar(TMainToolBar::File, QStringLiteral("File"), "tbFile",
      {Action(C::New), Action(C::Open), Action(C::Save), nullptr, Action(C::Print)});
  bar(TMainToolBar::Network, QStringLiteral("Network"), "tbNetwork",
      {Action(C::Logfiles), Action(C::Settings), nullptr, Action(C::Rulesets),
       Action(C::ReloadRulesets), nullptr, Action(C::IdsLog), Action(C::SystemLog), nullptr,
       Action(C::TemporaryRules), Action(C::Trafficmonitor), Action(C::Statistics), nullptr,
       Action(C::TileHorizontally), Action(C::TileVertically)});

  // The adapter box and the filter controls belong to capture control; the shell puts them in
  // these two bars when it composes the workstation.
  bar(TMainToolBar::Adapters, QStringLiteral("Adapters"), "tbAdapters", {});

  bar(TMainToolBar::Action, QStringLiteral("Action"), "tbAction",
      {Action(C::Start), Action(C::Stop), Action(C::Pause)});

  // The break moves the Filter bar to a second row below the others.
  addToolBarBreak();
  bar(TMainToolBar::Filter, QStringLiteral("Filter"), "tbFilter", {});
}

void TfrmMain::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  for (int i = 0; i < kStatusPanels; ++i) {
    // The sample text sizes panel 1 for its widest expected summary; the other panels start at
    // their fixed width.
    auto* panel = new TStatusPanel(kPanelWidths[i], QString(kPanelSamples[i]), bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setToolTip(QString(kPanelToolTips[i]));
    bar->addWidget(panel);
    // Created in index order, so panel i of the status bar is panels_[i].
    panels_[static_cast<size_t>(i)] = panel;
  }
}

QAction* TfrmMain::Action(TMainCommand command) const {
  // at() throws std::out_of_range for a command outside the array, rather than reading past it.
  return actions_.at(static_cast<size_t>(command));
}

QToolBar* TfrmMain::ToolBar(TMainToolBar bar) const {
  return toolBars_.at(static_cast<size_t>(bar));
}

QLabel* TfrmMain::StatusPanel(int index) const {
  return panels_.at(static_cast<size_t>(index));
}

void TfrmMain::SetPanelText(int index, const QString& text) {
  // Goes through TStatusPanel::SetText rather than setText, so a counter panel can widen when its
  // number outgrows it.
  panels_.at(static_cast<size_t>(index))->SetText(text);
}

QString TfrmMain::PanelText(int index) const {
  return StatusPanel(index)->text();
}

// ---------------------------------------------------------------------------------------------
// Child windows

void TfrmMain::CreateSystemLog() {
  // Created at most once; the log content has no parent and is framed in the MDI area by
  // AddKeepAliveChild.
  if (frmSystemLog_) return;
  frmSystemLog_ = new TfrmSystemLog;
  systemLogFrame_ = AddKeepAliveChild(mdiArea_, frmSystemLog_);
  systemLogFrame_->resize(695, 480);
}

void TfrmMain::CreateProgress() {
  if (frmProgress_) return;
  // Parented to the main window and hidden until ShowProgress; the progress calls below are no-ops
  // before it exists.
  frmProgress_ = new TfrmProgress(this);
  frmProgress_->hide();
}

TfrmSystemLog* TfrmMain::SystemLogWindow() const {
  return frmSystemLog_;
}

TfrmProgress* TfrmMain::ProgressWindow() const {
  return frmProgress_;
}

TKeepAliveSubWindow* TfrmMain::AttachChild(TMainChild which, QWidget* content) {
  TKeepAliveSubWindow*& frame = childFrames_.at(static_cast<size_t>(which));
  // A second attach only swaps the content of the existing frame; no new subwindow appears and the
  // command stays as it was.
  if (frame) {
    frame->setWidget(content);
    return frame;
  }
  // First attach: the frame is created and the matching Window command becomes usable.
  frame = AddKeepAliveChild(mdiArea_, content);
  switch (which) {
    case TMainChild::IdsLog:
      Action(TMainCommand::IdsLog)->setEnabled(true);
      break;
    case TMainChild::Trafficmonitor:
      Action(TMainCommand::Trafficmonitor)->setEnabled(true);
      break;
    case TMainChild::TemporaryRules:
      Action(TMainCommand::TemporaryRules)->setEnabled(true);
      break;
    case TMainChild::Statistics:
      Action(TMainCommand::Statistics)->setEnabled(true);
      break;
  }
  return frame;
}

TKeepAliveSubWindow* TfrmMain::ChildFrame(TMainChild which) const {
  return childFrames_.at(static_cast<size_t>(which));
}

void TfrmMain::ShowChild(TMainChild which) {
  if (TKeepAliveSubWindow* frame = ChildFrame(which)) frame->ShowInFront();
}

void TfrmMain::CmdShowSystemLog() {
  if (systemLogFrame_) systemLogFrame_->ShowInFront();
}

void TfrmMain::TileHorizontally() {
  TileSubWindows(mdiArea_, Qt::Vertical);
}

void TfrmMain::TileVertically() {
  TileSubWindows(mdiArea_, Qt::Horizontal);
}

// ---------------------------------------------------------------------------------------------
// System log

void TfrmMain::AddSysLog(int kind, const QString& message) {
  if (!frmSystemLog_) return;  // not yet created, or already gone at shutdown
  frmSystemLog_->Add(kind, message);
}

// A null sender gives an empty object name; errors always go in as kind 2, the kind used here for
// problems, while 1 is used for notices.
void TfrmMain::AppException(QObject* sender, const QString& message) {
  const QString name = sender ? sender->objectName() : QString();
  AddSysLog(2, QStringLiteral("Error: Object=") + name + QStringLiteral(", Message=") + message);
}

// ---------------------------------------------------------------------------------------------
// Progress

void TfrmMain::ShowProgress() {
  if (frmProgress_) frmProgress_->show();
}

void TfrmMain::SetProgress(int position, int maximum, const QString& text) {
  if (frmProgress_) frmProgress_->SetProgress(position, maximum, text);
}

void TfrmMain::HideProgress() {
  if (frmProgress_) frmProgress_->hide();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TfrmMain::LoadSettings() {
  // Both problems can combine, e.g. "tarn.ini: <network problem>; <mode problem>"; a mode problem
  // alone has no "tarn.ini: " prefix.
  const std::string ini = SettingsFilePath(programDir_);
  const TInternalNetwork network = NormalizeInternalNetwork(LoadInternalNetwork(ini));
  settingsProblem_ =
      network.Accepted() ? QString() : QStringLiteral("tarn.ini: ") + FromCp1252(network.Problem);
  std::string modeProblem;
  detectionMode_ = LoadDetectionMode(ini, &modeProblem);
  if (!modeProblem.empty())
    settingsProblem_ +=
        (settingsProblem_.isEmpty() ? QString() : QStringLiteral("; ")) + FromCp1252(modeProblem);
  // The normalized prefix is applied whether or not it was accepted, and InternalNetworkChanged
  // fires before anyone can have connected to it.
  SetInternalNetwork(network.Prefix);
}

void TfrmMain::SaveSettings() {
  const std::string ini = SettingsFilePath(programDir_);
  SaveInternalNetwork(ini, internalNetwork_);
  SaveDetectionMode(ini, detectionMode_);
}

void TfrmMain::SetDetectionMode(TDetectionMode mode) {
  // An unchanged mode writes no log line and builds no snapshot.
  if (mode == detectionMode_) return;
  detectionMode_ = mode;
  AddSysLog(1, QStringLiteral("Detection mode: %1, in use from now on")
                   .arg(QString::fromLatin1(DetectionModeName(mode))));
  // The new mode is applied to the rule sets already in memory; no rule file is read again.
  snapshot_ = MakeSnapshot(rulesets_, detectionMode_);
  emit RulesetsLoaded(snapshot_);
}

void TfrmMain::SetInternalNetwork(const std::string& value) {
  internalNetwork_ = value;
  // Emitted on every call, even when the value did not change.
  emit InternalNetworkChanged(internalNetwork_);
}

void TfrmMain::CmdSettings() {
  TfrmSettings dialog(this);
  dialog.InternalEdit()->setText(FromCp1252(internalNetwork_));
  dialog.SetDetectionMode(detectionMode_);
  dialog.exec();
  // Confirmed, not exec's result, decides; after confirming, tarn.ini is written even when nothing
  // changed.
  if (!dialog.Confirmed) return;
  SetInternalNetwork(dialog.InternalNetwork());
  SetDetectionMode(dialog.DetectionMode());
  SaveSettings();
}

void TfrmMain::CmdLogfiles() {
  // Read by capture at its next start; a running capture keeps its files.
  const std::string ini = SettingsFilePath(programDir_);
  TfrmLogPref dialog(this);
  dialog.SetValues(LoadLogSettings(ini));
  // A cancelled dialog leaves the log settings in tarn.ini untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  SaveLogSettings(ini, dialog.Values());
}

// ---------------------------------------------------------------------------------------------
// Rule sets

void TfrmMain::LoadRulesets() {
  ShowProgress();
  // Cleared before loading, so a load that fails before any set leaves an empty rule list.
  rulesets_.Clear();
  TLoadRulesetsOptions options;
  // loadPauseMs_ is the wait between sets; progress text arrives in the code page and is converted
  // for the progress window.
  options.Pause = std::chrono::milliseconds(loadPauseMs_);
  options.Progress = [this](int position, int maximum, const std::string& text) {
    SetProgress(position, maximum, FromCp1252(text));
  };
  // What did load is published either way: when an error ends the load, the sets before the
  // failing one stay loaded and the matcher, panel 1 and the system log agree on them; the error
  // itself then goes on to the application's error handler.
  TLoadedRulesets loaded;
  // unloaded_ maps a set's position to why it did not fully load; Delete Empty Rules skips those
  // positions.
  unloaded_.clear();
  auto publish = [&] {
    rulesets_ = std::move(loaded.Rulesets);
    for (const TRulesetLoadWarning& warning : loaded.Warnings)
      unloaded_[warning.Position] = warning.Reason;
    // Hidden before the warnings are logged, so the progress window is gone while the system log
    // fills.
    HideProgress();
    for (const TRulesetLoadWarning& warning : loaded.Warnings)
      AddSysLog(2, FromCp1252(warning.Text));
    const QString summary = FromCp1252(loaded.Summary);
    SetPanelText(1, summary);
    AddSysLog(1, summary + QStringLiteral(" loaded"));
    // The default reading goes without saying; the other one is named at every load.
    if (detectionMode_ != TDetectionMode::Classic)
      AddSysLog(1, QStringLiteral("Detection mode: %1")
                       .arg(QString::fromLatin1(DetectionModeName(detectionMode_))));
    snapshot_ = MakeSnapshot(rulesets_, detectionMode_);
    emit RulesetsLoaded(snapshot_);
  };
  try {
    tarn::LoadRulesetsInto(loaded, programDir_, options);
  } catch (const std::exception& e) {
    publish();
    // The set being read when the error came has its position, and nothing of its file.
    if (rulesets_.Count() > 0) unloaded_[rulesets_.Count() - 1] = e.what();
    // Rethrown only after publishing, so the handler reports the error with matcher, panel and log
    // already agreeing.
    throw;
  }
  publish();
}

void TfrmMain::CmdRulesets() {
  // Read before the dialog shows: an unreadable list ends the command here. A missing one is an
  // empty list, as the start takes it.
  const std::string listFile = ProgramFile("ruleset.rlf");
  const std::vector<std::string> active = ReadRulesetList(listFile);
  TfrmRules dialog(programDir_, this);
  TRulesFormHooks hooks;
  hooks.ShowProgress = [this] { ShowProgress(); };
  hooks.SetProgress = [this](int position, int maximum, const QString& text) {
    SetProgress(position, maximum, text);
  };
  hooks.HideProgress = [this] { HideProgress(); };
  hooks.SysLog = [this](int kind, const QString& text) { AddSysLog(kind, text); };
  hooks.InternalNetwork = internalNetwork_;
  hooks.Mode = detectionMode_;
  // Example: five sets with the temporary one give 4; an empty list gives 0, not -1.
  hooks.LoadedSets = std::max(0, rulesets_.Count() - 1);  // set 0, the temporary rules, stays
  dialog.SetHooks(std::move(hooks));
  dialog.FillRulesetList();
  dialog.TickNames(active);
  dialog.exec();
  // On cancel neither ruleset.rlf nor the loaded sets change.
  if (!dialog.Confirmed) return;
  // The list is written first, because LoadRulesets reads the sets it names.
  WriteRulesetList(listFile, dialog.TickedNames());
  LoadRulesets();
}

void TfrmMain::CmdDeleteEmptyRules() {
  if (!ConfirmWarning(QStringLiteral(
          "Warning: You are able to delete all rules with same content and rules with empty "
          "content.")))
    return;
  // Hides the progress window on every way out, including an exception that leaves the loop.
  struct TProgressShown {
    TfrmMain* Main;
    ~TProgressShown() { Main->HideProgress(); }
  } shown{this};
  ShowProgress();
  // Each set is cleaned as its file is now, not as it was loaded: rules edited, added or deleted
  // since the last load stay as they were saved.
  const int count = rulesets_.Count();
  int removedRules = 0;
  int cleanedSets = 0;
  for (int i = 0; i < count; ++i) {
    // The bar goes from 0 to count, one step per set.
    SetProgress(i, count, QStringLiteral("Deleting..."));
    const std::string file = rulesets_[i].Rulesetfilename;
    const auto skip = [&](const std::string& why) {
      AddSysLog(2, QStringLiteral("Delete Empty Rules skipped \"") + FromUtf8Or1252(file) +
                       QStringLiteral("\": ") + FromUtf8Or1252(why));
    };
    const auto unloaded = unloaded_.find(i);
    if (unloaded != unloaded_.end()) {
      // Its file holds more than was loaded, or something else entirely: saving would lose it.
      skip("it did not load: " + unloaded->second);
      continue;
    }
    try {
      TIdsRuleset set;
      const int loadCode = LoadRuleset(set, file);
      if (loadCode != rfOk) {
        skip("it did not load: " + RulesetLoadFailureText(loadCode));
        continue;
      }
      const int removed = DeleteEmptyRules(set);
      // A set with nothing removed is neither written nor followed by the pause.
      if (removed == 0) continue;  // nothing to write: the file stays as it is
      const int saveCode = SaveRuleset(set, file);
      if (saveCode != rfOk) {
        // A failed save is logged with the file error text and counts neither rules nor sets.
        AddSysLog(2, FromUtf8Or1252(file) + QStringLiteral(": ") +
                         QString::fromLatin1(RulesetFileErrorText(saveCode)));
        continue;
      }
      removedRules += removed;
      ++cleanedSets;
    } catch (const EInOutError& e) {
      skip(e.what());
      continue;
    }
    QThread::msleep(kDeletePauseMs);
  }
  // Example: 5 rules from 2 files gives "removed 5 rules from 2 sets"; exactly one of each gives
  // "removed 1 rule from 1 set".
  AddSysLog(1, QStringLiteral("Delete Empty Rules removed %1 %2 from %3 %4")
                   .arg(removedRules)
                   .arg(removedRules == 1 ? QStringLiteral("rule") : QStringLiteral("rules"))
                   .arg(cleanedSets)
                   .arg(cleanedSets == 1 ? QStringLiteral("set") : QStringLiteral("sets")));
  // Signalled before the reload, since the files may now differ from what is in memory.
  emit RulesetFilesRewritten();
  // Reloading makes the loaded sets and their positions match the rewritten files.
  LoadRulesets();
}

void TfrmMain::ReloadTemporaryRules() {
  // Only set 0 changes; the others keep their rules and positions, and the matcher takes the
  // whole new snapshot with its next frame.
  const std::string file = ProgramFile("tmprules.isf");
  TIdsRuleset set;
  const int code = LoadRuleset(set, file);
  // A failed read leaves the current set 0, and the snapshot, as they were.
  if (code != rfOk) {
    AddSysLog(2, QStringLiteral("Ruleset \"") + FromUtf8Or1252(file) +
                     QStringLiteral("\" not loaded: ") +
                     FromUtf8Or1252(RulesetLoadFailureText(code)));
    return;
  }
  // With no sets loaded the temporary rules become the only set, at position 0.
  if (rulesets_.Count() == 0)
    rulesets_.Add(std::move(set));
  else
    rulesets_[0] = std::move(set);
  // A successful read clears any load failure noted for position 0, so Delete Empty Rules handles
  // it again.
  unloaded_.erase(0);
  const QString summary = FromCp1252(RulesetsSummary(rulesets_));
  SetPanelText(1, summary);
  // Example: a one-rule file gives "Temporary rules in use: 1 Rule; " followed by the summary and
  // "loaded".
  AddSysLog(1, QStringLiteral("Temporary rules in use: %1; %2 loaded")
                   .arg(rulesets_[0].Rules.Count() == 1
                            ? QStringLiteral("1 Rule")
                            : QStringLiteral("%1 Rules").arg(rulesets_[0].Rules.Count()),
                        summary));
  snapshot_ = MakeSnapshot(rulesets_, detectionMode_);
  emit RulesetsLoaded(snapshot_);
}

void TfrmMain::CmdReloadRulesets() {
  LoadRulesets();
}

void TfrmMain::CmdClearLog() {
  // The window clears nothing itself; whatever is connected to the signal does.
  emit ClearLogRequested();
}

// ---------------------------------------------------------------------------------------------
// Help

TfrmHelp* TfrmMain::HelpWindow() {
  // Created on first use and reused after; the help window hides rather than closes, so its
  // history stays.
  if (!frmHelp_) frmHelp_ = new TfrmHelp(QFile::decodeName(ProgramFile("help").c_str()), this);
  return frmHelp_;
}

void TfrmMain::ShowInHelp(const std::string& name) {
  // ShowFile throws when the file is missing or unreadable; through the bound command that error
  // reaches the system log.
  HelpWindow()->ShowFile(QFile::decodeName(ProgramFile(name).c_str()));
}

void TfrmMain::CmdContent() {
  // No Linux tool compiles the compiled-help format, so the help ships as HTML pages shown in
  // the help window; a real tarn.chm placed beside the program still goes to the desktop.
  const QString chm = QFile::decodeName(ProgramFile("tarn.chm").c_str());
  // Only a tarn.chm present beside the program goes to the desktop; otherwise the bundled index
  // page opens.
  if (QFile::exists(chm))
    OpenOnDesktop(QUrl::fromLocalFile(chm));
  else
    ShowInHelp("help/index.html");
}

void TfrmMain::CmdLatestInformation() {
  ShowInHelp("latest.txt");
}

void TfrmMain::CmdBugFaqList() {
  ShowInHelp("bugfaq.txt");
}

// The help menu and the about box: the address of tarn.ini's help section, else the bundled
// help, which needs no browser.
void TfrmMain::CmdGoToWebpage() {
  // An empty address means tarn.ini names no page, so the bundled help is shown instead.
  const QUrl page = ConfiguredWebpage(programDir_);
  if (page.isEmpty())
    ShowInHelp("help/index.html");
  else
    OpenOnDesktop(page);
}

void TfrmMain::CmdAbout() {
  TfrmAbout about(this);
  // Capturing the dialog by reference is bound by its lifetime: it lives on the stack until exec
  // returns, and its connections end with it.
  connect(&about, &TfrmAbout::GoToWebpageRequested, this,
          [this, &about] { Guarded(&about, [this] { CmdGoToWebpage(); }); });
  about.exec();
}

}  // namespace tarn
