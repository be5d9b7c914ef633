// The temporary-rules window of the workstation: an editor on tmprules.isf of the program
// directory, kept as an MDI child for the whole run. Every change there is on disk at once, and
// the matcher takes the saved set as set 0 right away.
#pragma once

namespace tarn {

class TfrmMain;
class TfrmRulesSet;

// Opens the window on tmprules.isf (also when the file is not there yet: the first start writes it
// a moment later) and places it in the main window, where "Temporarly Rules" shows it.
TfrmRulesSet* OpenTemporaryRules(TfrmMain& main);
// The main window's temporary-rules window, or null when none was opened.
TfrmRulesSet* TemporaryRulesWindow(const TfrmMain& main);

}  // namespace tarn
