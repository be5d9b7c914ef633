// Plugs capture control into the main window: the adapter box and the display filter controls
// take the places of the tool bars' empty boxes, Start/Stop/Pause are bound, the IDS log and
// the traffic monitor become MDI children, and the rule sets, INTERNAL, "&Clear Log", the clock
// and the window's destruction reach the controller.
#pragma once

#include <memory>

#include "capture/Redidiv.h"

namespace tarn {

class TCaptureController;
class TfrmMain;

// capture: null for the machine's live adapters. The controller belongs to main.
TCaptureController* AttachCaptureControl(TfrmMain& main, std::unique_ptr<Tzniffer> capture = {});

}  // namespace tarn
