// The detail view of a file dialog drawn by Qt (not the desktop's) guesses its column widths
// from fixed strings, which cut real sizes, types and dates. This fits them to what it lists.
#pragma once

class QFileDialog;

namespace tarn {

// From now on, each time the detail view shows or the dialog has read a folder, every column
// (name, size, type, date) takes the width of its widest entry in view or its caption, and the
// dialog widens when the columns need more room, never beyond the screen. A long file name gets
// only the room the other columns leave. Does nothing for a native dialog.
void FitFileDialogColumns(QFileDialog* dialog);

}  // namespace tarn
