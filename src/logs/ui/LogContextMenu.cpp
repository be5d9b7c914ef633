// Copy, export, frame saving and find of the IDS log.
#include "logs/ui/LogContextMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <exception>

#include "logs/IdsLogExport.h"
#include "logs/ui/LogForm.h"
#include "widgets/Cp1252.h"
#include "widgets/PlainMessages.h"

namespace tarn {
namespace {

// Each string serves both as the dialog's filter and as the value Export compares with the filter
// that was chosen.
constexpr const char* kTsvFilter = "Tab-separated values (*.tsv)";
constexpr const char* kJsonlFilter = "JSON lines (*.jsonl)";
constexpr const char* kPcapFilter = "Capture files (*.pcap)";

// File names are bytes on this system; the dialog's text goes back as the local encoding.
std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// The comparison ignores case: "log.TSV" stays as it is, while "log" becomes "log.tsv".
QString WithSuffix(QString path, const QString& suffix) {
  if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
  return path;
}

}  // namespace

// Each action belongs to the form and is added to it, so its shortcut works while focus is
// anywhere inside the form; the menu shows the same actions.
TLogContextMenu::TLogContextMenu(TfrmLog& form)
    : QObject(&form), form_(form), menu_(new QMenu(&form)) {
  menu_->setObjectName("logMenu");
  const auto add = [this](const QString& text, const QKeySequence& keys, const char* name) {
    auto* a = new QAction(text, &form_);
    a->setObjectName(name);
    // An empty key sequence gives the action no shortcut.
    if (!keys.isEmpty()) a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    form_.addAction(a);
    menu_->addAction(a);
    return a;
  };
  copy_ = add("Copy", QKeySequence::Copy, "actCopy");
  export_ = add("Export...", {}, "actExport");
  saveFrames_ = add("Save Frames...", {}, "actSaveFrames");
  menu_->addSeparator();
  find_ = add("Find", QKeySequence::Find, "actFind");
  details_ = add("Frame Details", {}, "actFrameDetails");
  details_->setCheckable(true);
  connect(copy_, &QAction::triggered, this, &TLogContextMenu::Copy);
  connect(export_, &QAction::triggered, this, &TLogContextMenu::Export);
  connect(saveFrames_, &QAction::triggered, this, &TLogContextMenu::SaveFrames);
  connect(find_, &QAction::triggered, &form_, &TfrmLog::OpenFind);
  // Toggling the checkable action passes its new checked state to ShowFrameDetail.
  connect(details_, &QAction::toggled, &form_, &TfrmLog::ShowFrameDetail);

  // Every file choice and message in this class goes through chooser_ and messenger_, which are
  // set here to the Qt dialogs.
  chooser_ = [this](const QString& caption, const QString& filters, QString* chosen) {
    return QFileDialog::getSaveFileName(&form_, caption, QString(), filters, chosen);
  };
  messenger_ = [this](bool error, const QString& text) {
    ShowPlainMessage(&form_, error ? QMessageBox::Critical : QMessageBox::Information,
                     error ? "Error" : "IDS Logfile", text);
  };
}

// Uses the selection when there is one and otherwise every shown row; the result is empty when
// both are empty.
std::vector<size_t> TLogContextMenu::RowsToWrite() const {
  std::vector<size_t> rows = form_.SelectedRows();
  return rows.empty() ? form_.ShownRows() : rows;
}

// Copies only the selected rows, with no fallback to the shown rows, so an empty selection gives
// empty text and Copy leaves the clipboard unchanged.
QString TLogContextMenu::CopyText() const {
  const TIdsLog& log = form_.Model().Log();
  std::string text;
  for (const size_t r : form_.SelectedRows()) {
    const TIdsLogRow& row = log.At(r);
    const std::string cells[kIdsLogColumnCount] = {
        row.DateText(), row.TimeText(),    row.SourceText(), row.DestText(),
        row.MsgText(),  row.RulesetText(), row.RuleText()};
    for (int c = 0; c < kIdsLogColumnCount; ++c) {
      if (c) text += '\t';
      // A tab or line break inside a message must not split the row.
      text += EscapeField(cells[c]);
    }
    text += '\n';
  }
  return FromCp1252(text);
}

void TLogContextMenu::Copy() {
  const QString text = CopyText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// Any exception from the export is reported through messenger_ as an error and turned into a false
// result.
bool TLogContextMenu::ExportTo(const QString& path, TFormat format) {
  try {
    ExportIdsLogRows(LocalPath(path), format, form_.Model().Log(), RowsToWrite());
    return true;
  } catch (const std::exception& e) {
    messenger_(true, "Cannot export the IDS log to " + path + ":\n" + FromUtf8Or1252(e.what()));
    return false;
  }
}

// The summary is shown even when nothing was written, but the call returns true only if at least
// one frame was saved.
bool TLogContextMenu::SaveFramesTo(const QString& path) {
  try {
    const TFrameSaveResult result = SaveAlertFrames(LocalPath(path), form_.Model().Log(),
                                                    form_.Model().Frames(), RowsToWrite());
    messenger_(false, FromUtf8Or1252(FrameSaveSummary(result, LocalPath(path))));
    return result.Frames > 0;
  } catch (const std::exception& e) {
    messenger_(true, "Cannot save the frames to " + path + ":\n" + FromUtf8Or1252(e.what()));
    return false;
  }
}

void TLogContextMenu::Export() {
  // Presetting chosen makes TSV the default filter; after the dialog it holds the filter that was
  // picked, and anything other than JSON lines means TSV.
  QString chosen = kTsvFilter;
  const QString filters = QString(kTsvFilter) + ";;" + kJsonlFilter;
  const QString path = chooser_("Export IDS Log", filters, &chosen);
  // An empty path means the dialog was cancelled, so nothing is written.
  if (path.isEmpty()) return;
  const bool jsonl = chosen == kJsonlFilter;
  ExportTo(WithSuffix(path, jsonl ? ".jsonl" : ".tsv"), jsonl ? TFormat::Jsonl : TFormat::Tsv);
}

void TLogContextMenu::SaveFrames() {
  QString chosen = kPcapFilter;
  const QString path = chooser_("Save Frames", kPcapFilter, &chosen);
  if (!path.isEmpty()) SaveFramesTo(WithSuffix(path, ".pcap"));
}

}  // namespace tarn
