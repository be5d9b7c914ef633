// Composes capture control into the main window: the controller's adapter box and display
// filter bar go into the main window's "Adapters" and "Filter" tool bars, Start/Stop/Pause are
// bound, the IDS log and the traffic monitor become MDI children, and the rule sets, INTERNAL,
// "&Clear Log", the clock and the window's destruction reach the controller.
#pragma once

#include <memory>

#include "capture/Redidiv.h"

namespace tarn {

class TCaptureController;
class TfrmMain;

// capture: null for the machine's live adapters, read through the capture helper beside the
// running executable. The controller belongs to main.
TCaptureController* AttachCaptureControl(TfrmMain& main, std::unique_ptr<Tzniffer> capture = {});

}  // namespace tarn
