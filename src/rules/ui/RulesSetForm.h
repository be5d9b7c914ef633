// The rule set editor window ("Ruleset (NAME)"): the rules of one .isf file in a list, with the
// commands to write, change and delete rules, to start, open and save sets and to name them. It
// always works on a set of its own, read from its file; the sets loaded for matching change only
// when the workstation loads them again. One class serves four uses: the stand-alone viewer, the
// temporary-rules window (saves every change at once), and the modal windows of the rule set
// manager and of an IDS log hit.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

#include "rules/AIds.h"

class QAction;
class QLabel;
class QTableView;
class QToolBar;

namespace tarn {

class TProtocolNames;
class TRuleListModel;

enum class TRulesSetCommand {
  SetProperties,  // "&Properties..." of "&Console": the set's name and description
  Close,
  NewRule,
  NewRuleset,
  Open,
  Save,
  SaveAs,
  Delete,
  RuleProperties,  // "&Properties" of "&Action": the selected rule
  Count
};

class TfrmRulesSet : public QMainWindow {
  Q_OBJECT
 public:
  // The tag of "New Rule"; "&Properties" and the list carry 0 (change the selected rule).
  static constexpr int kNewRuleTag = 500;

  // names: the protocol names of the list's "Protocol" column; null for the program
  // directory's file.
  explicit TfrmRulesSet(QWidget* parent = nullptr,
                        std::shared_ptr<const TProtocolNames> names = {});
  ~TfrmRulesSet() override;

  // Loads the file into the window's set (which the caller leaves empty) and shows it. A file that
  // does not exist opens an empty set, with an error box except in the temporary-rules window; a
  // damaged one shows its error box and what could be read. Throws when the system refuses to
  // read an existing file.
  void OpenFile(const std::string& path);
  // Reads the window's file again, dropping what the window held (the temporary-rules window has
  // nothing unsaved); the selected row stays selected where it still exists.
  void ReloadFile();
  // Builds the list again from the set.
  void FillRuleList();
  // Caption "Ruleset (NAME)" and the file name in the status bar.
  void UpdateCaption();
  // Selects row index (and makes it the current row) and scrolls it into view; an index beyond
  // the list selects nothing. Does not take the keyboard focus, so that a window in the back
  // stays there.
  void SelectRule(int index);
  // The selected row, -1 when none is.
  int SelectedIndex() const;

  // The temporary-rules window: the read-only mark is ignored, every change is saved at once.
  // Set before the first OpenFile.
  void SetTemporaryEditor(bool on) { temporaryEditor_ = on; }
  bool TemporaryEditor() const { return temporaryEditor_; }
  // The arrangement of the temporary-rules window: no menu bar, the tool bar at the right edge,
  // "Open..." and "Save" hidden.
  void ArrangeAsTemporaryRules();

  const std::string& FileName() const { return fileName_; }
  TIdsRuleset& Ruleset() { return ruleset_; }
  const TIdsRuleset& Ruleset() const { return ruleset_; }
  // Changes that no save has written yet.
  bool Modified() const { return modified_; }

  // Shows the window modal to the whole application and returns once it closed.
  void ShowModal();

  // The commands, as their menu items and buttons run them.
  void EditRule(int tag);
  void DeleteRule();
  void NewRuleset();
  void OpenCommand();
  void Save();
  void SaveAs();
  void EditSetProperties();

  QAction* Action(TRulesSetCommand command) const;
  QMenu* ActionMenu() const { return mnuAction_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QTableView* lView() const { return lView_; }
  TRuleListModel* Model() const { return model_; }
  QLabel* StatusPanel() const { return statusPanel_; }
  // "N rules can never match", empty while every rule can.
  QLabel* DeadRulesPanel() const { return deadRulesPanel_; }

 signals:
  // The window closed (after any question about unsaved changes was answered).
  void Closed();
  // The set was written to its file.
  void Saved();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateList();
  void Bind(TRulesSetCommand command, void (TfrmRulesSet::*handler)());
  void LockReadOnly();
  // Asks whether unsaved changes are to be saved; false when the window must stay open.
  bool MayClose();
  // A set whose commands can write it: not read-only, or the temporary rules.
  bool CanSave() const { return temporaryEditor_ || !ruleset_.ReadOnly; }
  // The temporary-rules window writes each change to its file at once.
  void SaveTemporaryRules(bool showError);

  std::shared_ptr<const TProtocolNames> names_;
  TIdsRuleset ruleset_;
  std::string fileName_;
  bool temporaryEditor_ = false;
  bool modified_ = false;
  bool readOnlyWarningDue_ = false;

  std::array<QAction*, static_cast<size_t>(TRulesSetCommand::Count)> actions_{};
  QPointer<QMenu> mnuAction_;
  QToolBar* toolBar_ = nullptr;
  QTableView* lView_ = nullptr;
  TRuleListModel* model_ = nullptr;
  QLabel* statusPanel_ = nullptr;
  QLabel* deadRulesPanel_ = nullptr;
};

// The modal editor on a file, as the rule set manager and the IDS log open it: OpenFile, the list
// filled once more, rule selectRule selected and scrolled into view (-1: none), shown modally.
void ShowRulesetModal(QWidget* owner, const std::string& path, int selectRule = -1,
                      std::shared_ptr<const TProtocolNames> names = {});

}  // namespace tarn
