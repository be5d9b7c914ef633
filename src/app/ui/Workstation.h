// The start of the workstation mode, from the splash to the tiled main window, ready for the
// message loop.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace tarn {

class TfrmMain;

struct TWorkstationOptions {
  QString ProgramDir;    // empty: ProgramDirectory()
  int SplashMs = 1000;   // how long the splash is shown before the main window is built
  int LoadPauseMs = 50;  // pause after each rule set while loading
  // Hooks for the MDI children that other parts supply, called at their place in the start:
  // the temporary-rules editor before the system log, the traffic monitor and the IDS log
  // after the progress window.
  std::function<void(TfrmMain&)> OpenTemporaryRules;
  std::function<void(TfrmMain&)> CreateMonitorWindows;
};

// Runs the start in its order: splash, main window, temporary rules, system log, progress
// window, monitor windows, "Starting Application...", rule sets, show maximised, tile
// horizontally, splash gone. An error (an unreadable ruleset.rlf, for one) propagates: the
// program ends with it.
std::unique_ptr<TfrmMain> StartWorkstation(const TWorkstationOptions& options);

}  // namespace tarn
