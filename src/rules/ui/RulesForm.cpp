/*
 * Lists the ruleset files in the "rules" folder under the program directory so the user can tick
 * which sets to use. It also turns Snort .rules files into rulesets, exports a selected ruleset as
 * Snort rules, and opens a selected set in the ruleset editor. Each row shows a readable name but
 * keeps the file name's raw bytes, and every lookup goes by those bytes. Import runs the file
 * dialog, then ImportOne for each chosen file, then rebuilds the list: the old ticks are kept and
 * the newly written sets are ticked. hooks_ supplies the loaded-set count, progress and log
 * callbacks, the internal network and the mode, and Ok or Cancel set the Confirmed field.
 */
#include "rules/ui/RulesForm.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "analysis/RuleViability.h"
#include "base/FileErrors.h"
#include "base/ProgramDir.h"
#include "rules/LoadRulesets.h"
#include "rules/RulesetFile.h"
#include "rules/SnortExport.h"
#include "rules/SnortImport.h"
#include "rules/ui/RulesSetForm.h"
#include "rules/ui/RulesetRowDelegate.h"
#include "widgets/CommandGuard.h"
#include "widgets/Cp1252.h"
#include "widgets/FileDialogColumns.h"
#include "widgets/PlainMessages.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// The import dialog and the export dialog both use this filter.
constexpr const char* kRulesFilter = "Rules Signatures files (*.rules)";
// A rule line shown in an error box is cut here; rule lines of real files run to thousands.
constexpr int kShownLineLength = 200;

// Folds ASCII letters only; bytes above 127 pass through unchanged, so non-ASCII names compare by
// byte value.
char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names case-insensitively and breaks ties by raw bytes, which keeps the order strict.
// Example: "Web.isf" and "web.isf" fold equal, so a < b decides, and 'W' (0x57) before 'w' (0x77)
// puts "Web.isf" first.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) { return Folded(x) < Folded(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;  // names equal but for case keep one order from run to run
}

// A name with a line break could not stand on a line of ruleset.rlf.
bool IsRulesetFileName(const std::string& name) {
  // Needs at least one character before the four-character extension and no leading dot. Example:
  // "a.ISF" has size 5 and its folded extension ".isf" matches, while ".isf" alone is refused.
  if (name.empty() || name[0] == '.' || name.size() <= 4) return false;
  if (name.find_first_of("\r\n") != std::string::npos) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), Folded);
  return ext == ".isf";
}

// Converts with Qt's file name encoding, so std::filesystem gets the same bytes Qt would use for
// this path.
std::string Bytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Used for display only; the raw bytes stay the identity of a file.
QString Shown(const std::string& bytes) {
  return FromUtf8Or1252(bytes);
}

// Cuts by bytes, not by characters, and adds "..." only when something was cut. Example: a
// 250-byte line shows its first 200 bytes plus "...".
QString ShownLine(const std::string& line) {
  QString text = Shown(line.substr(0, kShownLineLength));
  if (line.size() > kShownLineLength) text += QStringLiteral("...");
  return text;
}

// All buttons sit in one column at x 321 and are 100 wide. autoDefault is off, so Enter reaches
// only the Ok button. Each click runs its handler through Guarded with the button.
QPushButton* AddButton(TfrmRules* parent, const char* name, const QString& text, int top,
                       void (TfrmRules::*handler)()) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(321, top, 100, 25);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, parent,
                   [parent, button, handler] { Guarded(button, [&] { (parent->*handler)(); }); });
  return button;
}

}  // namespace

// Builds a fixed-size dialog and centres it on the primary screen when there is one.
TfrmRules::TfrmRules(const std::string& programDir, QWidget* parent)
    : QDialog(parent), programDir_(programDir) {
  setObjectName(QStringLiteral("frmRules"));
  setWindowTitle(QStringLiteral("Rules"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(429, 278);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  auto* label = new QLabel(QStringLiteral("Available Rulesets:"), this);
  label->setGeometry(8, 8, 305, 16);

  lbRules_ = new QListWidget(this);
  lbRules_->setObjectName(QStringLiteral("lbRules"));
  lbRules_->setGeometry(8, 28, 305, 241);
  // The delegate draws the rows; uniform item sizes let the list skip measuring each row.
  lbRules_->setItemDelegate(new TRulesetRowDelegate(lbRules_));
  lbRules_->setUniformItemSizes(true);
  lbRules_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click does the same as "&Advance...".
  connect(lbRules_, &QListWidget::itemDoubleClicked, this,
          [this] { Guarded(lbRules_, [this] { Button5Click(); }); });
  // Ticking repaints the row in bold.
  connect(lbRules_, &QListWidget::itemChanged, lbRules_->viewport(), qOverload<>(&QWidget::update));

  // As the default button, Ok takes the Enter key.
  QPushButton* ok = AddButton(this, "Button1", QStringLiteral("Ok"), 28, &TfrmRules::Button1Click);
  ok->setDefault(true);
  ok->setAutoDefault(true);
  AddButton(this, "Button2", QStringLiteral("&Cancel"), 58, &TfrmRules::Button2Click);
  AddButton(this, "Button3", QStringLiteral("&Import"), 98, &TfrmRules::Button3Click);
  AddButton(this, "Button4", QStringLiteral("&Export"), 128, &TfrmRules::Button4Click);
  AddButton(this, "Button6", QStringLiteral("&Select All"), 168, &TfrmRules::Button6Click);
  AddButton(this, "Button5", QStringLiteral("&Advance..."), 244, &TfrmRules::Button5Click);

  // The import dialog is created once and kept, so it stays in the folder last used between
  // imports.
  dlgOpen_ = new QFileDialog(this, QStringLiteral("Import"));
  dlgOpen_->setObjectName(QStringLiteral("dlgOpen"));
  dlgOpen_->setFileMode(QFileDialog::ExistingFiles);
  dlgOpen_->setNameFilter(QString::fromLatin1(kRulesFilter));
  dlgOpen_->setOption(QFileDialog::DontUseNativeDialog);
  FitFileDialogColumns(dlgOpen_);
  // Sets imported from the rules folder land in it and show in the list at once.
  std::error_code error;
  // Falls back to the program folder when the rules folder is missing or cannot be checked; the
  // error_code overload does not throw.
  const std::string start = fs::is_directory(RulesDir(), error) ? RulesDir() : programDir_;
  dlgOpen_->setDirectory(QFile::decodeName(start.c_str()));
}

std::string TfrmRules::RulesDir() const {
  return JoinPath(programDir_, "rules");
}

QPushButton* TfrmRules::Button(const char* name) const {
  return findChild<QPushButton*>(QString::fromLatin1(name));
}

// Stops at the first directory error and keeps the names read up to it. Entries that are not
// regular files are skipped. Every row starts unticked, so callers must tick rows again
// themselves.
void TfrmRules::FillRulesetList() {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(RulesDir(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (IsRulesetFileName(name) && it->is_regular_file(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);

  lbRules_->clear();
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(Shown(name), lbRules_);
    // The raw bytes are kept because the shown text may not turn back into the same file name.
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

std::string TfrmRules::RowName(int row) const {
  return lbRules_->item(row)->data(Qt::UserRole).toByteArray().toStdString();
}

// Only adds ticks and never removes them; names not in the list are ignored.
void TfrmRules::TickNames(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    for (int row = 0; row < lbRules_->count(); ++row)
      if (RowName(row) == name) lbRules_->item(row)->setCheckState(Qt::Checked);
}

// Returns the ticked names in list order.
std::vector<std::string> TfrmRules::TickedNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < lbRules_->count(); ++row)
    if (lbRules_->item(row)->checkState() == Qt::Checked) names.push_back(RowName(row));
  return names;
}

void TfrmRules::Button1Click() {
  // Asks only when sets are loaded now and none is ticked; No is the default, and it leaves the
  // dialog open.
  if (hooks_.LoadedSets > 0 && TickedNames().empty()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("No rule set is ticked. Ok unloads the %1 rule set(s) in use, "
                                   "and only the temporary rules detect. Do you want to continue ?")
                        .arg(hooks_.LoadedSets),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
  }
  // The caller reads Confirmed after the dialog closes.
  Confirmed = true;
  accept();
}

void TfrmRules::Button2Click() {
  Confirmed = false;
  reject();
}

// Always asks before ticking, whatever the number of rows; answering No ticks nothing.
void TfrmRules::Button6Click() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                  QStringLiteral("You want to select more then 5 Rulesets. That can slow down "
                                 "TARN. Do you want to continue ?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  if (box.exec() != QMessageBox::Yes) return;
  for (int row = 0; row < lbRules_->count(); ++row) lbRules_->item(row)->setCheckState(Qt::Checked);
}

// Needs a selected row. The editor gets the path built from the row's raw bytes.
void TfrmRules::Button5Click() {
  QListWidgetItem* item = lbRules_->currentItem();
  if (!item || !item->isSelected()) return;
  ShowRulesetModal(this, JoinPath(RulesDir(), RowName(lbRules_->row(item))));
}

// ---------------------------------------------------------------------------------------------
// Import

void TfrmRules::Button3Click() {
  if (dlgOpen_->exec() != QDialog::Accepted) return;
  // The list is read again for the new files; the ticks it had stay, and the new sets are ticked.
  const std::vector<std::string> ticked = TickedNames();
  // Each written path lies next to its source file, not necessarily in the rules folder.
  const std::vector<std::string> written = ImportFiles(dlgOpen_->selectedFiles());
  FillRulesetList();
  TickNames(ticked);
  std::vector<std::string> imported;
  for (const std::string& path : written) {
    std::error_code error;
    // Only sets written into the rules folder appear in the rebuilt list, so only they are ticked.
    // A failed comparison counts as a different folder.
    if (fs::equivalent(fs::path(path).parent_path(), RulesDir(), error))
      imported.push_back(fs::path(path).filename().string());
  }
  TickNames(imported);
}

// Each file is handled on its own. A failure returns an empty path, is skipped, and does not stop
// the later files.
std::vector<std::string> TfrmRules::ImportFiles(const QStringList& files) {
  std::vector<std::string> written;
  for (const QString& file : files) {
    std::string target = ImportOne(file);
    if (!target.empty()) written.push_back(std::move(target));
  }
  return written;
}

// Does nothing when no log hook is set.
void TfrmRules::SysLog(int kind, const QString& text) {
  if (hooks_.SysLog) hooks_.SysLog(kind, text);
}

void TfrmRules::ShowError(const QString& text) {
  ShowPlainMessage(this, QMessageBox::Critical, QStringLiteral("Error"), text);
}

bool TfrmRules::AskReplace(const QString& target, const QString& source) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                  QStringLiteral("The rule set file %1 exists already and may hold rules edited "
                                 "since. Replace it with the rules of %2?")
                      .arg(target, source),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// Writes the set next to its source with the extension changed to ".isf", e.g. "/x/web.rules"
// gives "/x/web.isf". It returns that path, or an empty string when the file was refused, declined
// or failed.
std::string TfrmRules::ImportOne(const QString& file) {
  const std::string source = Bytes(file);
  fs::path target(source);
  target.replace_extension(".isf");
  const QString shownSource = Shown(source);
  const QString shownTarget = Shown(target.string());
  // A source already named "*.isf" gives a target equal to the source, which is refused.
  if (target == fs::path(source)) {
    ShowError(shownSource + QStringLiteral(": the rule set would replace its own source file."));
    return {};
  }
  std::error_code error;
  // If the existence check fails, the import goes ahead without asking.
  if (fs::exists(target, error) && !AskReplace(shownTarget, shownSource)) return {};

  TIdsRuleset set;
  set.Rulesetfilename = fs::path(source).filename().string();
  const QString progressText =
      QStringLiteral("Importing ") + Shown(set.Rulesetfilename) + QStringLiteral("...");
  // Progress is hidden by the destructor, so it also disappears when ImportSnortRules throws; the
  // try block is left before the catch handler runs.
  struct TProgressShown {
    const TRulesFormHooks& Hooks;
    explicit TProgressShown(const TRulesFormHooks& hooks) : Hooks(hooks) {
      if (Hooks.ShowProgress) Hooks.ShowProgress();
    }
    ~TProgressShown() {
      if (Hooks.HideProgress) Hooks.HideProgress();
    }
  };
  try {
    TProgressShown shown(hooks_);
    ImportSnortRules(
        set, source,
        [this](const std::string& warning) {
          ShowPlainMessage(this, QMessageBox::NoIcon, windowTitle(), Shown(warning));
        },
        [this, &progressText](int done, int count) {
          if (hooks_.SetProgress) hooks_.SetProgress(done, count, progressText);
        });
  } catch (const ESnortImportError& e) {
    // The save comes only after a full import, so a stopped import writes nothing.
    ShowError(QStringLiteral("The import of %1 stopped at line %2: %3\n\n%4\n\nNothing was written "
                             "for this file.")
                  .arg(shownSource)
                  .arg(e.LineNumber())
                  .arg(Shown(e.Reason()), ShownLine(e.LineText())));
    return {};
  } catch (const EInOutError& e) {
    ShowError(Shown(e.what()));
    return {};
  }
  try {
    // Any code other than rfOk is shown with its text, and nothing is logged.
    const int code = SaveRuleset(set, target.string());
    if (code != rfOk) {
      ShowError(shownTarget + QStringLiteral(": ") +
                QString::fromLatin1(RulesetFileErrorText(code)));
      return {};
    }
  } catch (const EInOutError& e) {
    ShowError(Shown(e.what()));
    return {};
  }
  // The lines `tarn import` prints for the file.
  SysLog(1, shownSource + QStringLiteral(": %1 rules written to ").arg(set.Rules.Count()) +
                shownTarget);
  // Each rule is checked against the hook's internal network and mode. The summary is always
  // logged, and the other-mode note only when it is not empty.
  TViabilityCounts counts;
  for (const TIdsRule& rule : set.Rules)
    counts.Add(CheckRule(rule, hooks_.InternalNetwork, hooks_.Mode));
  SysLog(1, shownSource + QStringLiteral(": ") + Shown(ViabilitySummary(counts, hooks_.Mode)));
  if (const std::string note = OtherModeNote(set.Rules, hooks_.InternalNetwork, hooks_.Mode);
      !note.empty())
    SysLog(1, shownSource + QStringLiteral(": ") + Shown(note));
  // The caller uses this full path to tell whether the set landed in the rules folder.
  return target.string();
}

// ---------------------------------------------------------------------------------------------
// Export

void TfrmRules::Button4Click() {
  // Export needs a selected row. The set is loaded first, so a broken set is reported before any
  // save dialog opens.
  QListWidgetItem* item = lbRules_->currentItem();
  if (!item || !item->isSelected()) return;
  const std::string name = RowName(lbRules_->row(item));
  const std::string path = JoinPath(RulesDir(), name);
  TIdsRuleset set;
  const int code = LoadRuleset(set, path);
  if (code != rfOk) {
    ShowError(Shown(path) + QStringLiteral(": ") + Shown(RulesetLoadFailureText(code)));
    return;
  }
  QFileDialog dialog(this, QStringLiteral("Export"), QFile::decodeName(RulesDir().c_str()),
                     QString::fromLatin1(kRulesFilter));
  dialog.setObjectName(QStringLiteral("dlgSave"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  FitFileDialogColumns(&dialog);
  dialog.setDefaultSuffix(QStringLiteral("rules"));
  // Suggests the set's name with ".rules", e.g. "web.isf" gives "web.rules".
  dialog.selectFile(Shown(fs::path(name).replace_extension(".rules").string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string target = Bytes(dialog.selectedFiles().first());
  std::error_code error;
  // A target that does not exist yet makes the comparison false, so new files pass; only writing
  // over the ruleset file itself is refused.
  if (fs::equivalent(path, target, error)) {
    ShowError(Shown(target) +
              QStringLiteral(": the Snort rules would replace the rule set itself."));
    return;
  }
  try {
    const TSnortExport result = ExportSnortRules(set, target);
    // Warns only when rules were commented out or alert modes were lost; a clean export shows
    // nothing.
    if (result.Commented > 0 || result.AlertModesLost > 0)
      ShowWarning(this, Shown(target) + QStringLiteral(": ") + Shown(SnortExportSummary(result)) +
                            QStringLiteral("."));
  } catch (const EInOutError& e) {
    ShowError(Shown(e.what()));
  }
}

}  // namespace tarn
