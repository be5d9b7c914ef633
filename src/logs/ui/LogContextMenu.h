// The commands of the IDS log beyond the list itself, in its context menu and on keys: "Copy"
// (Ctrl+C), "Export..." (tab-separated or JSON lines, as `tarn scan` writes them), "Save
// Frames..." (the frames behind the rows as a pcap file), "Find" (Ctrl+F) and "Frame Details"
// (the pane below the list).
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "logs/LogLines.h"

namespace tarn {

class TfrmLog;

class TLogContextMenu : public QObject {
  Q_OBJECT
 public:
  explicit TLogContextMenu(TfrmLog& form);

  QAction* CopyAction() const { return copy_; }
  QAction* ExportAction() const { return export_; }
  QAction* SaveFramesAction() const { return saveFrames_; }
  QAction* FindAction() const { return find_; }
  QAction* DetailsAction() const { return details_; }
  // A menu with the actions, as the list's context menu shows it.
  QMenu* Menu() const { return menu_; }

  // The selected rows as tab-separated text, columns as shown, one line per row.
  QString CopyText() const;
  // Write the selected rows (all shown rows when none is selected). Errors are shown in a message
  // box naming the file and the reason; true when the file was written.
  bool ExportTo(const QString& path, TFormat format);
  bool SaveFramesTo(const QString& path);

  // Asks for the file to write: caption, name filters, the filter chosen (in and out). Replaced
  // by tests; the save dialog by default.
  using TFileChooser =
      std::function<QString(const QString& caption, const QString& filters, QString* chosen)>;
  void SetFileChooser(TFileChooser chooser) { chooser_ = std::move(chooser); }
  // Shows a message; replaced by tests, a plain message box by default.
  using TMessenger = std::function<void(bool error, const QString& text)>;
  void SetMessenger(TMessenger messenger) { messenger_ = std::move(messenger); }

 private:
  void Copy();
  void Export();
  void SaveFrames();
  // The rows to write: the selected ones, or all shown rows.
  std::vector<size_t> RowsToWrite() const;

  TfrmLog& form_;
  QMenu* menu_;
  QAction* copy_;
  QAction* export_;
  QAction* saveFrames_;
  QAction* find_;
  QAction* details_;
  TFileChooser chooser_;
  TMessenger messenger_;
};

}  // namespace tarn
