// The workstation's main window: the MDI frame with the menus, tool bars and status bar, the
// owner of the loaded rule sets, the INTERNAL setting and the long-lived child windows.
// Capture control, the IDS log, the traffic monitor and the rule windows plug in through the
// accessors, Attach* and the signals below.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analysis/DetectionMode.h"
#include "rules/AIds.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QTimer;
class QToolBar;

namespace tarn {

struct TRulesetSnapshot;
class TfrmHelp;
class TfrmProgress;
class TfrmSystemLog;
class TKeepAliveSubWindow;
class TStatusPanel;

// Every command of the menus and tool bars.
enum class TMainCommand {
  New,
  Open,
  Save,
  SaveAs,
  Print,
  Exit,  // "&File"
  Start,
  Stop,
  Pause,
  Logfiles,
  Settings,  // "&Network"
  Rulesets,
  DeleteEmptyRules,
  TemporaryRules,
  ClearLog,
  ReloadRulesets,  // "&Rules"
  TileHorizontally,
  TileVertically,
  IdsLog,
  SystemLog,
  Trafficmonitor,
  Statistics,  // "&Window"
  Content,
  LatestInformation,
  BugFaqList,
  GoToWebpage,
  About,  // "&Help"
  Count
};

enum class TMainToolBar { File, Network, Adapters, Action, Filter, Count };

// The MDI children that other parts of the workstation supply.
enum class TMainChild { IdsLog, Trafficmonitor, TemporaryRules, Statistics };

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kStatusPanels = 8;

  // programDir: the folder of tarn.ini, ruleset.rlf, rules/ and the help files; empty means
  // the folder of the running executable.
  explicit TfrmMain(const QString& programDir = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The capture state, its 64-bit counters and the elapsed time live in the capture controller
  // (analysis/ui/CaptureController, TCaptureControl), which the main window hosts.

  // --- Program directory ---
  const std::string& ProgramDir() const { return programDir_; }
  std::string ProgramFile(const std::string& name) const;

  // --- Frame ---
  QAction* Action(TMainCommand command) const;
  QToolBar* ToolBar(TMainToolBar bar) const;
  QLabel* StatusPanel(int index) const;
  void SetPanelText(int index, const QString& text);
  QString PanelText(int index) const;
  QMdiArea* MdiArea() const { return mdiArea_; }

  // --- Child windows ---
  void CreateSystemLog();
  void CreateProgress();
  TfrmSystemLog* SystemLogWindow() const;
  TfrmProgress* ProgressWindow() const;
  // Places content as a long-lived MDI child and enables the command that shows it.
  TKeepAliveSubWindow* AttachChild(TMainChild which, QWidget* content);
  TKeepAliveSubWindow* ChildFrame(TMainChild which) const;
  void TileHorizontally();
  void TileVertically();

  // --- System log ---
  void AddSysLog(int kind, const QString& message);
  void AppException(QObject* sender, const QString& message);

  // --- Progress ---
  void ShowProgress();
  void SetProgress(int position, int maximum, const QString& text);
  void HideProgress();

  // --- Settings ---
  // Reads INTERNAL, a network in CIDR form as the prefix it means. One that no address can
  // begin with is kept as it is (it matches no address) and named in SettingsProblem, for the
  // system log, which does not exist yet when the window is created.
  void LoadSettings();
  // Reads [detection] Mode too: a value that names no mode reads as classic and is named in
  // SettingsProblem as well.
  const QString& SettingsProblem() const { return settingsProblem_; }
  TDetectionMode DetectionMode() const { return detectionMode_; }
  // A new mode reaches the matcher at once, through a new snapshot of the loaded sets.
  void SetDetectionMode(TDetectionMode mode);
  void SaveSettings();
  const std::string& InternalNetwork() const { return internalNetwork_; }
  void SetInternalNetwork(const std::string& value);

  // --- Rule sets ---
  // Clears and rebuilds Rulesets from ruleset.rlf, shows the summary in panel 1 and the system
  // log, and hands a new snapshot to RulesetsLoaded. Throws when a file cannot be read; the
  // collection then stays empty and so does the snapshot handed on.
  void LoadRulesets();
  const TIdsRulesets& Rulesets() const { return rulesets_; }
  std::shared_ptr<const TRulesetSnapshot> Snapshot() const { return snapshot_; }
  // The pause after each set while loading; 50 ms lets the progress window be read.
  void SetLoadPause(int milliseconds) { loadPauseMs_ = milliseconds; }
  // Takes tmprules.isf as it is on disk as set 0 of the loaded sets, leaving the others as they
  // are, and hands the new snapshot on; the temporary-rules window calls it after each save. A
  // file that does not load keeps the set in use as it was, with a system log row.
  void ReloadTemporaryRules();
  // Why each loaded set that did not load (its position) did not.
  const std::map<int, std::string>& UnloadedSets() const { return unloaded_; }

 signals:
  void RulesetsLoaded(std::shared_ptr<const TRulesetSnapshot> snapshot);
  void InternalNetworkChanged(const std::string& prefix);
  void ClearLogRequested();
  // "Delete Empty Rules" wrote rule set files; windows that show one read it again.
  void RulesetFilesRewritten();
  // Every 100 ms for the whole life of the window.
  void ClockTick();
  // First thing of the destruction: a running capture must stop while every window exists.
  void Destroying();

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBars();
  void CreateStatusBar();
  QAction* MakeAction(TMainCommand command, const QString& text, int icon, bool hasToolTip);
  void Bind(TMainCommand command, void (TfrmMain::*handler)());
  void ShowChild(TMainChild which);
  // The help window, created at its first use and reused.
  TfrmHelp* HelpWindow();
  void ShowInHelp(const std::string& name);

  void CmdLogfiles();
  void CmdSettings();
  void CmdRulesets();
  void CmdDeleteEmptyRules();
  void CmdReloadRulesets();
  void CmdClearLog();
  void CmdContent();
  void CmdLatestInformation();
  void CmdBugFaqList();
  void CmdGoToWebpage();
  void CmdAbout();
  void CmdShowSystemLog();

  std::string programDir_;
  std::string internalNetwork_;
  TDetectionMode detectionMode_ = TDetectionMode::Classic;
  QString settingsProblem_;
  TIdsRulesets rulesets_;
  std::shared_ptr<const TRulesetSnapshot> snapshot_;
  std::map<int, std::string> unloaded_;
  int loadPauseMs_ = 50;

  QMdiArea* mdiArea_ = nullptr;
  std::array<QAction*, static_cast<size_t>(TMainCommand::Count)> actions_{};
  std::array<QToolBar*, static_cast<size_t>(TMainToolBar::Count)> toolBars_{};
  std::array<TStatusPanel*, kStatusPanels> panels_{};
  QTimer* clock_ = nullptr;

  // Guarded pointers: writers that run while the window is being torn down find them empty.
  QPointer<TfrmSystemLog> frmSystemLog_;
  TKeepAliveSubWindow* systemLogFrame_ = nullptr;
  QPointer<TfrmProgress> frmProgress_;
  QPointer<TfrmHelp> frmHelp_;
  std::array<TKeepAliveSubWindow*, 4> childFrames_{};
};

}  // namespace tarn
