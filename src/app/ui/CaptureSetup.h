// Composes capture control into the main window: the controller's adapter box and display
// filter bar go into the main window's "Adapters" and "Filter" tool bars, Start/Stop/Pause are
// bound, the IDS log and the traffic monitor become MDI children, and the rule sets, INTERNAL,
// "&Clear Log", the clock and the window's destruction reach the controller. A double-click on an
// IDS log hit opens the rule that fired. "&Open" reads a capture file through the same pipeline.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "capture/CaptureBackend.h"
#include "capture/Redidiv.h"

namespace tarn {

class TCaptureController;
class TfrmMain;

// The workstation's live adapters: read through the capture helper in helperDir, with the
// capture settings of iniPath as they are at each Start.
TCaptureBackend WorkstationCaptureBackend(const std::string& helperDir, const std::string& iniPath);

// capture: null for WorkstationCaptureBackend with the helper beside the running executable and
// the main window's tarn.ini. The controller belongs to main; after each Start it notes the
// capture filter of tarn.ini (and a buffer size it could not take) in the system log.
TCaptureController* AttachCaptureControl(TfrmMain& main, std::unique_ptr<Tzniffer> capture = {});
// Part of AttachCaptureControl: "&Open" (Ctrl+O) reads a capture file through the controller,
// the recent files follow it in the File menu, and the file's progress bar sits in the status
// bar.
void AttachCaptureFiles(TfrmMain& main, TCaptureController& c);
// Reads the capture file once the message loop runs (the file named on the command line).
void OpenCaptureFileSoon(TCaptureController& c, const QString& path);

}  // namespace tarn
