// The file-viewer mode of tarn32 ("/RSHOW FILE"): the rule set editor alone as the application's
// main window, without the workstation. Errors that reach the message loop show in a box over it.
#pragma once

#include <memory>
#include <string>

namespace tarn {

class TfrmRulesSet;

// Opens the editor on file (empty: a new, empty set), gives the application its caption and icon
// and shows it. The window reports its errors in boxes for as long as it exists.
std::unique_ptr<TfrmRulesSet> StartRulesetViewer(const std::string& file);

// Once the window is on screen, writes its caption, status bar, rows (cells separated by tabs)
// and any message box over it to standard output, then ends the message loop: how a script or a
// test sees what the viewer shows without a display.
void ReportViewerAndQuit(TfrmRulesSet& window);

}  // namespace tarn
