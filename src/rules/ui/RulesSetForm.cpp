/*
 * Builds and runs the rule set editor window. The constructor creates every action from one table,
 * puts the actions on the menus and the tool bar, and sets up the rule table over a TRuleListModel
 * that reads the window's own TIdsRuleset. OpenFile loads that set from a file and refills the
 * list. The commands change ruleset_ in place and set modified_, which Save, SaveAs and MayClose
 * check before writing or closing. In temporary-rules mode every rule change is written at once
 * through SaveTemporaryRules, and ShowModal waits in a local event loop until closeEvent emits
 * Closed.
 */
#include "rules/ui/RulesSetForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include "analysis/DetectionMode.h"
#include "analysis/ProtocolNames.h"
#include "base/InternalNetwork.h"
#include "base/ProgramDir.h"
#include "base/Settings.h"
#include "rules/RulesetFile.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulePropForm.h"
#include "rules/ui/RulesSetPropForm.h"
#include "rules/ui/RulesetFileError.h"
#include "widgets/CommandGuard.h"
#include "widgets/ContentWidth.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"
#include "widgets/PlainMessages.h"

namespace tarn {
namespace {

const char* const kFileFilter = "Signature files (*.isf)";

// Wraps the process-wide names in a shared_ptr with a deleter that does nothing, so names_ can
// hold either a caller's shared names or the global ones in the same way.
std::shared_ptr<const TProtocolNames> ProgramNames() {
  // The process-wide names live until the process ends.
  return std::shared_ptr<const TProtocolNames>(&ProgramProtocolNames(),
                                               [](const TProtocolNames*) {});
}

// The part after the last '/', e.g. "rules/web.isf" gives "web.isf"; with no slash lastIndexOf
// returns -1 and the +1 keeps the whole name.
QString FilePart(const std::string& path) {
  const QString name = QFile::decodeName(path.c_str());
  return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

TfrmRulesSet::TfrmRulesSet(QWidget* parent, std::shared_ptr<const TProtocolNames> names)
    : QMainWindow(parent), names_(names ? std::move(names) : ProgramNames()) {
  setObjectName(QStringLiteral("frmRulesSet"));
  setWindowTitle(QStringLiteral("Rulesset"));
  setWindowIcon(Icon(TIcon::Rulesets));
  setContextMenuPolicy(Qt::PreventContextMenu);  // the tool bar is not customisable
  // CreateActions must run first because the menus and the tool bar look up actions_, and
  // CreateList must run before the model_ calls below.
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateList();
  statusPanel_ = new QLabel(statusBar());
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  statusPanel_->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(statusPanel_, 1);
  deadRulesPanel_ = new QLabel(statusBar());
  deadRulesPanel_->setObjectName(QStringLiteral("DeadRulesPanel"));
  deadRulesPanel_->setTextFormat(Qt::PlainText);
  statusBar()->addPermanentWidget(deadRulesPanel_);
  // Rules wanting an internal or external address are judged with the workstation's setting.
  const std::string ini = SettingsFilePath(ProgramDirectory());
  model_->SetInternalNetwork(NormalizeInternalNetwork(LoadInternalNetwork(ini)).Prefix);
  model_->SetDetectionMode(LoadDetectionMode(ini));

  resize(696, 480);
  // Centres the window on the primary screen's free area, e.g. a 1920x1080 area at 0,0 puts the
  // 696x480 window at (612, 300).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  }
}

TfrmRulesSet::~TfrmRulesSet() = default;

// at() checks the index, so TRulesSetCommand::Count, which is one past the last slot, throws
// instead of reading past the array.
QAction* TfrmRulesSet::Action(TRulesSetCommand command) const {
  return actions_.at(static_cast<size_t>(command));
}

// Connects the command's action to a member handler and runs the handler through Guarded together
// with that action.
void TfrmRulesSet::Bind(TRulesSetCommand command, void (TfrmRulesSet::*handler)()) {
  QAction* action = Action(command);
  connect(action, &QAction::triggered, this,
          [this, action, handler] { Guarded(action, [this, handler] { (this->*handler)(); }); });
}

void TfrmRulesSet::CreateActions() {
  using C = TRulesSetCommand;
  struct TDef {
    C Command;
    const char* Name;
    const char* Text;
    // Holds a TIcon value as an int so that the table can mark "no icon" with -1.
    int Icon;  // -1: none
  };
  const TDef defs[] = {
      {C::SetProperties, "actSetProperties", "&Properties...", -1},
      {C::Close, "actClose", "&Close", -1},
      {C::NewRule, "actNewRule", "New Rule", static_cast<int>(TIcon::NewRule)},
      {C::NewRuleset, "actNewRuleset", "&New Ruleset", static_cast<int>(TIcon::New)},
      {C::Open, "actOpen", "Open...", static_cast<int>(TIcon::Open)},
      {C::Save, "actSave", "Save", static_cast<int>(TIcon::Save)},
      {C::SaveAs, "actSaveAs", "Save &as...", -1},
      {C::Delete, "actDelete", "Delete", static_cast<int>(TIcon::DeleteRule)},
      {C::RuleProperties, "actRuleProperties", "&Properties",
       static_cast<int>(TIcon::RuleProperties)},
  };
  for (const TDef& d : defs) {
    auto* a = new QAction(QString::fromLatin1(d.Text), this);
    a->setObjectName(QString::fromLatin1(d.Name));
    if (d.Icon >= 0) a->setIcon(Icon(static_cast<TIcon>(d.Icon)));
    actions_[static_cast<size_t>(d.Command)] = a;
  }
  // "New Rule" and "&Properties" share EditRule, and the int stored in each action's data tells
  // EditRule whether to add a rule or change the selected one.
  Action(C::NewRule)->setData(kNewRuleTag);
  Action(C::RuleProperties)->setData(0);
  for (C c : {C::NewRule, C::RuleProperties}) {
    QAction* a = Action(c);
    connect(a, &QAction::triggered, this,
            [this, a] { Guarded(a, [this, a] { EditRule(a->data().toInt()); }); });
  }
  // Close goes through QWidget::close, so closeEvent and its question about unsaved changes still
  // run.
  connect(Action(C::Close), &QAction::triggered, this, &QWidget::close);
  Bind(C::SetProperties, &TfrmRulesSet::EditSetProperties);
  Bind(C::NewRuleset, &TfrmRulesSet::NewRuleset);
  Bind(C::Open, &TfrmRulesSet::OpenCommand);
  Bind(C::Save, &TfrmRulesSet::Save);
  Bind(C::SaveAs, &TfrmRulesSet::SaveAs);
  Bind(C::Delete, &TfrmRulesSet::DeleteRule);
}

void TfrmRulesSet::CreateMenus() {
  using C = TRulesSetCommand;
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("Mainmenu"));
  QMenu* console = bar->addMenu(QStringLiteral("&Console"));
  console->setObjectName(QStringLiteral("mnuConsole"));
  console->addAction(Action(C::SetProperties));
  console->addSeparator();
  console->addAction(Action(C::Close));
  mnuAction_ = bar->addMenu(QStringLiteral("&Action"));
  mnuAction_->setObjectName(QStringLiteral("mnuAction"));
  mnuAction_->addAction(Action(C::NewRule));
  mnuAction_->addSeparator();
  mnuAction_->addAction(Action(C::NewRuleset));
  mnuAction_->addAction(Action(C::Open));
  mnuAction_->addSeparator();
  mnuAction_->addAction(Action(C::Save));
  mnuAction_->addAction(Action(C::SaveAs));
  mnuAction_->addSeparator();
  mnuAction_->addAction(Action(C::Delete));
  mnuAction_->addSeparator();
  mnuAction_->addAction(Action(C::RuleProperties));
}

void TfrmRulesSet::CreateToolBar() {
  using C = TRulesSetCommand;
  toolBar_ = addToolBar(QStringLiteral("Toolbar"));
  toolBar_->setObjectName(QStringLiteral("tbRules"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setIconSize(QSize(20, 20));
  toolBar_->addAction(Action(C::NewRule));
  toolBar_->addSeparator();
  toolBar_->addAction(Action(C::Open));
  toolBar_->addAction(Action(C::Save));
  toolBar_->addSeparator();
  toolBar_->addAction(Action(C::Delete));
  toolBar_->addSeparator();
  toolBar_->addAction(Action(C::RuleProperties));
}

void TfrmRulesSet::CreateList() {
  model_ = new TRuleListModel(ruleset_, names_.get(), this);
  lView_ = new QTableView(this);
  lView_->setObjectName(QStringLiteral("lView"));
  lView_->setModel(model_);
  lView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lView_->setSelectionMode(QAbstractItemView::SingleSelection);
  lView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lView_->setShowGrid(false);
  lView_->setWordWrap(false);
  lView_->verticalHeader()->hide();
  lView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lView_->verticalHeader()->setDefaultSectionSize(22);
  lView_->horizontalHeader()->setHighlightSections(false);
  // The designed widths are the least; a caption never shows cut in a larger font.
  std::array<TColumnFit, kRuleListColumnCount> fits;
  for (size_t c = 0; c < fits.size(); ++c) fits[c] = {kRuleListWidths[c], QString(), false};
  FitColumns(lView_, fits);
  connect(lView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    Guarded(lView_, [this] { EditRule(0); });
  });
  setCentralWidget(lView_);
}

void TfrmRulesSet::ArrangeAsTemporaryRules() {
  using C = TRulesSetCommand;
  // Replacing the menu bar deletes the old one together with its menus; mnuAction_ is a QPointer,
  // so it becomes null, which LockReadOnly checks.
  setMenuBar(nullptr);  // the "&Console" and "&Action" menus go with it
  // removeToolBar also hides the bar, which is why show() is called once it has been rebuilt.
  removeToolBar(toolBar_);
  addToolBar(Qt::RightToolBarArea, toolBar_);
  Action(C::Open)->setVisible(false);
  Action(C::Save)->setVisible(false);
  // Without its file buttons the bar keeps one separator between the remaining groups.
  toolBar_->clear();
  toolBar_->addAction(Action(C::NewRule));
  toolBar_->addSeparator();
  toolBar_->addAction(Action(C::Delete));
  toolBar_->addSeparator();
  toolBar_->addAction(Action(C::RuleProperties));
  toolBar_->show();
}

// ---------------------------------------------------------------------------------------------
// The set and its list

void TfrmRulesSet::OpenFile(const std::string& path) {
  // The name is stored before loading so that the error boxes and the caption refer to it even
  // when the load fails.
  fileName_ = path;
  const int code = LoadRuleset(ruleset_, fileName_);
  // The temporary rules' file may not exist yet: the first start writes it a moment later.
  if (code == rfNotFound && !temporaryEditor_)
    ShowRulesetNotFound(this, fileName_);
  else
    ShowRulesetFileError(this, code, fileName_);
  // The temporary-rules window ignores the read-only mark and keeps every command.
  if (ruleset_.ReadOnly && !temporaryEditor_) LockReadOnly();
  // Loading is not a change, so a freshly opened set never asks to be saved.
  modified_ = false;
  UpdateCaption();
  FillRuleList();
}

void TfrmRulesSet::ReloadFile() {
  // The row is noted before the set is replaced; SelectRule clears the selection when that row no
  // longer exists.
  const int selected = SelectedIndex();
  // OpenFile loads into whatever the set already holds, so the set is emptied first.
  ruleset_ = TIdsRuleset();
  OpenFile(fileName_);
  SelectRule(selected);
}

void TfrmRulesSet::LockReadOnly() {
  using C = TRulesSetCommand;
  // Only the commands that change or replace the set are disabled; "&Properties...", "&Close",
  // "&New Ruleset" and "Save &as..." stay enabled.
  for (C c : {C::NewRule, C::Open, C::Save, C::Delete, C::RuleProperties})
    Action(c)->setEnabled(false);
  if (mnuAction_) mnuAction_->menuAction()->setEnabled(false);
  // The notice belongs over the window: shown now when it is on screen, else once it shows.
  if (isVisible())
    ShowWarning(this,
                QStringLiteral("The Ruleset is marked read-only. You can only view the rules."));
  else
    readOnlyWarningDue_ = true;
}

void TfrmRulesSet::FillRuleList() {
  // The protocol names are refreshed before the model refills, so the Protocol column uses the
  // current names.
  names_->Refresh();
  model_->Refill();
  const int dead = model_->DeadRuleCount();
  // 0 dead rules empties the panel, 1 gives the singular wording and e.g. 3 gives "3 rules can
  // never match".
  deadRulesPanel_->setText(dead == 0   ? QString()
                           : dead == 1 ? QStringLiteral("1 rule can never match")
                                       : QStringLiteral("%1 rules can never match").arg(dead));
}

void TfrmRulesSet::UpdateCaption() {
  setWindowTitle(QStringLiteral("Ruleset (") + FromCp1252(ruleset_.Rulesetname) +
                 QStringLiteral(")"));
  statusPanel_->setText(QFile::decodeName(fileName_.c_str()));
}

void TfrmRulesSet::SelectRule(int index) {
  QItemSelectionModel* selection = lView_->selectionModel();
  // A negative index or one past the last row clears the selection instead of selecting nothing
  // visible.
  if (index < 0 || index >= model_->rowCount()) {
    selection->clear();
    return;
  }
  const QModelIndex cell = model_->index(index, 0);
  // ClearAndSelect with Rows replaces any old selection with the whole row and also makes it the
  // current index, which showEvent scrolls back to.
  selection->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lView_->scrollTo(cell);
}

int TfrmRulesSet::SelectedIndex() const {
  const QModelIndexList rows = lView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TfrmRulesSet::EditRule(int tag) {
  int index = -1;
  // Any tag other than kNewRuleTag edits the selected rule, and with no row selected the command
  // does nothing.
  if (tag != kNewRuleTag) {
    index = SelectedIndex();
    if (index < 0) return;
  }
  TfrmRuleProp dialog(names_.get(), this);
  if (index >= 0) dialog.LoadRule(ruleset_.Rules.At(index));
  dialog.exec();
  if (!dialog.Confirmed()) return;
  // The dialog checked every box on "Ok"; the rule is filled completely before it joins the set.
  TIdsRule rule = index >= 0 ? ruleset_.Rules.At(index) : TIdsRule{};
  dialog.StoreRule(rule);
  if (index < 0) {
    ruleset_.Rules.Add(rule);
    // A new rule goes to the end, e.g. a set of 3 rules gets it at index 3, which is then
    // selected.
    index = ruleset_.Rules.Count() - 1;
  } else {
    ruleset_.Rules.At(index) = rule;
  }
  modified_ = true;
  // The temporary-rules window writes at once and shows any write error.
  if (temporaryEditor_) SaveTemporaryRules(true);
  FillRuleList();
  SelectRule(index);
}

void TfrmRulesSet::DeleteRule() {
  const int index = SelectedIndex();
  if (index < 0) return;
  // The temporary-rules window saves the deletion at once, so the note about saving is not for it.
  const QString text = temporaryEditor_
                           ? QStringLiteral("Do you want to delete the selected rule ?")
                           : QStringLiteral(
                                 "Do you want to delete the selected rule ? (Note: The "
                                 "rule is only deleted if you save the file after "
                                 "deleting.)");
  QMessageBox question(QMessageBox::Warning, QStringLiteral("Warning"), text,
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setTextFormat(Qt::PlainText);
  // Nothing changes unless the answer is Yes; the Escape key or No leaves the rule.
  if (question.exec() != QMessageBox::Yes) return;
  ruleset_.Rules.Delete(index);
  modified_ = true;
  // The deletion is written without an error box; a failed write only leaves modified_ set.
  if (temporaryEditor_) SaveTemporaryRules(false);
  FillRuleList();
}

void TfrmRulesSet::SaveTemporaryRules(bool showError) {
  // Always the window's own file: on the very first start the file did not exist yet when the
  // window opened, so the set knows no file name of its own.
  const int code = SaveRuleset(ruleset_, fileName_);
  // modified_ is cleared and Saved emitted only when the write succeeded.
  if (code == rfOk) modified_ = false;
  if (showError) ShowRulesetFileError(this, code, fileName_);
  if (code == rfOk) emit Saved();
}

void TfrmRulesSet::NewRuleset() {
  // The file name is cleared so that a later Save falls through to SaveAs.
  fileName_.clear();
  ruleset_.Rulesetname.clear();
  ruleset_.Rules.Clear();
  modified_ = false;
  FillRuleList();
  setWindowTitle(QStringLiteral("Ruleset (noname)"));
  statusPanel_->clear();
}

void TfrmRulesSet::OpenCommand() {
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromLatin1(kFileFilter));
  dialog.setDefaultSuffix(QStringLiteral("isf"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // encodeName turns the chosen path back into the local 8-bit bytes that fileName_ holds, which
  // is the reverse of the decodeName used for display.
  const std::string path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  // The set is emptied first because OpenFile loads into the existing set.
  NewRuleset();
  OpenFile(path);
}

void TfrmRulesSet::Save() {
  // With no file name SaveAs asks for one and calls Save again; by then fileName_ is not empty, so
  // the second call writes.
  if (fileName_.empty()) {
    SaveAs();
    return;
  }
  const int code = SaveRuleset(ruleset_, fileName_);
  if (code == rfOk) modified_ = false;
  ShowRulesetFileError(this, code, fileName_);
  if (code == rfOk) emit Saved();
}

void TfrmRulesSet::SaveAs() {
  QFileDialog dialog(this, QStringLiteral("Save"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromLatin1(kFileFilter));
  dialog.setDefaultSuffix(QStringLiteral("isf"));
  // A cancelled dialog leaves the file name and modified_ unchanged, which MayClose reads as
  // "nothing written".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  fileName_ = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  UpdateCaption();
  Save();
}

void TfrmRulesSet::EditSetProperties() {
  TfrmRulesSetProp dialog(this);
  dialog.Fill(ruleset_, fileName_);
  dialog.exec();
  if (!dialog.Confirmed()) return;
  const std::string name = dialog.Rulesetname();
  const std::string description = dialog.Rulesetdescription();
  // Only a real difference marks the set as changed, so confirming unchanged text causes no later
  // question about saving.
  if (name != ruleset_.Rulesetname || description != ruleset_.Rulesetdescription) modified_ = true;
  ruleset_.Rulesetname = name;
  ruleset_.Rulesetdescription = description;
  // The set's name is part of the caption.
  UpdateCaption();
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TfrmRulesSet::ShowModal() {
  // The event loop stops only on Closed, and closeEvent emits Closed only when the window really
  // closes.
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(this, &TfrmRulesSet::Closed, &loop, &QEventLoop::quit);
  show();
  // The loop is entered only when the window is actually visible; otherwise no close could end it.
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
}

void TfrmRulesSet::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A row selected before the window had its size is brought into view again at its real size.
  QTimer::singleShot(0, this, [this] {
    const QModelIndex current = lView_->currentIndex();
    if (current.isValid()) lView_->scrollTo(current);
  });
  if (readOnlyWarningDue_) {
    readOnlyWarningDue_ = false;
    // The warning is deferred in the same way so that its box opens over the window that is now
    // showing.
    QTimer::singleShot(0, this, [this] {
      ShowWarning(this,
                  QStringLiteral("The Ruleset is marked read-only. You can only view the rules."));
    });
  }
}

bool TfrmRulesSet::MayClose() {
  // No question is asked when nothing is unsaved, when the temporary-rules window has already
  // written everything, or when a read-only set could not be saved anyway.
  if (!modified_ || temporaryEditor_ || !CanSave()) return true;
  const QString name = fileName_.empty() ? QStringLiteral("noname") : FilePart(fileName_);
  QMessageBox question(QMessageBox::Warning, QStringLiteral("Warning"),
                       QStringLiteral("Save changes to ") + name + QStringLiteral("?"),
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  question.setTextFormat(Qt::PlainText);
  question.setDefaultButton(QMessageBox::Save);
  question.setEscapeButton(QMessageBox::Cancel);
  switch (question.exec()) {
    case QMessageBox::Save:
      // The window stays open when nothing was written: a cancelled file dialog, a failed write.
      Guarded(Action(TRulesSetCommand::Save), [this] { Save(); });
      // Save clears modified_ only on a successful write, so a cancelled SaveAs or a failed write
      // returns false.
      return !modified_;
    case QMessageBox::Discard:
      return true;
    default:
      // Cancel and the Escape key keep the window open.
      return false;
  }
}

void TfrmRulesSet::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    // Ignoring the event keeps the window open, and Closed is not emitted, so ShowModal keeps
    // waiting.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  emit Closed();
}

void ShowRulesetModal(QWidget* owner, const std::string& path, int selectRule,
                      std::shared_ptr<const TProtocolNames> names) {
  // The editor lives on the stack and is destroyed once ShowModal returns after the close.
  TfrmRulesSet editor(owner, std::move(names));
  editor.OpenFile(path);
  editor.FillRuleList();
  editor.SelectRule(selectRule);
  // SelectRule does not take the keyboard focus, so the list is given the focus here explicitly.
  editor.lView()->setFocus();
  editor.ShowModal();
}

}  // namespace tarn
