// "Rules": the rule set manager. It lists the rule set files of the rules folder with a check
// box each (the ticked ones are the sets to load), imports Snort rule files as new rule set files,
// exports a set as Snort rules and opens a set in the rule set editor. The main window's
// "Rulesets..." command ticks the rows from ruleset.rlf and writes the ticks back on "Ok".
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "analysis/DetectionMode.h"

class QFileDialog;
class QListWidget;
class QPushButton;

namespace tarn {

// The shared progress window of the window that shows the manager, for a long import, and the
// system log that hears what each import wrote.
struct TRulesFormHooks {
  std::function<void()> ShowProgress;
  std::function<void(int position, int maximum, const QString& text)> SetProgress;
  std::function<void()> HideProgress;
  std::function<void(int kind, const QString& text)> SysLog;
  // The INTERNAL prefix with which an imported set's rules that can never match are counted.
  std::string InternalNetwork;
  // The detection mode they are counted in; the other mode's extra rules get a line of their own.
  TDetectionMode Mode = TDetectionMode::Classic;
  // Rule sets of ruleset.rlf in use now: "Ok" with no row ticked asks before unloading them.
  int LoadedSets = 0;
};

class TfrmRules : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRules(const std::string& programDir, QWidget* parent = nullptr);

  void SetHooks(TRulesFormHooks hooks) { hooks_ = std::move(hooks); }

  // Rebuilds the list from rules/*.isf (no folders, no hidden files), sorted without regard to
  // letter case, every row unticked. A missing or unreadable folder gives an empty list.
  void FillRulesetList();
  // Ticks every row whose file name equals one of the names exactly.
  void TickNames(const std::vector<std::string>& names);
  // The file names of the ticked rows, in row order.
  std::vector<std::string> TickedNames() const;

  // The row's file name as it is on disk (the row shows it decoded).
  std::string RowName(int row) const;
  QListWidget* lbRules() const { return lbRules_; }
  QPushButton* Button(const char* name) const;
  QFileDialog* dlgOpen() const { return dlgOpen_; }

  // Imports each Snort rule file into NAME.isf beside it, as "&Import" does after its file dialog,
  // and returns the paths of the rule set files written.
  std::vector<std::string> ImportFiles(const QStringList& files);

  bool Confirmed = false;

 private:
  std::string RulesDir() const;
  void Button1Click();  // "Ok"
  void Button2Click();  // "&Cancel"
  void Button3Click();  // "&Import"
  void Button4Click();  // "&Export"
  void Button5Click();  // "&Advance..." and a double-click: the rule set editor, modally
  void Button6Click();  // "&Select All"
  // The path of the rule set file written, empty when none was.
  std::string ImportOne(const QString& file);
  void SysLog(int kind, const QString& text);
  bool AskReplace(const QString& target, const QString& source);
  void ShowError(const QString& text);

  std::string programDir_;
  TRulesFormHooks hooks_;
  QListWidget* lbRules_;
  QFileDialog* dlgOpen_;
};

}  // namespace tarn
