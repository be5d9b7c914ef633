/*
 * Creates and finds the temporary-rules editor. OpenTemporaryRules builds a rule set window on
 * tmprules.isf in the program directory and attaches it to the main window. It also wires the
 * window's saves and the main window's file rewrites to each other. TemporaryRulesWindow finds the
 * window again through the main window's child frame.
 */
#include "app/ui/TemporaryRules.h"

#include <memory>

#include "analysis/ProtocolNames.h"
#include "app/ui/MainForm.h"
#include "rules/ui/RulesSetForm.h"
#include "widgets/CommandGuard.h"
#include "widgets/KeepAliveSubWindow.h"

namespace tarn {

TfrmRulesSet* OpenTemporaryRules(TfrmMain& main) {
  auto names = std::make_shared<const TProtocolNames>(main.ProgramFile(kProtocolNamesFile));
  auto* window = new TfrmRulesSet(nullptr, std::move(names));
  window->setObjectName(QStringLiteral("TempRulesWindow"));
  window->SetTemporaryEditor(true);
  window->OpenFile(main.ProgramFile("tmprules.isf"));
  window->ArrangeAsTemporaryRules();
  main.AttachChild(TMainChild::TemporaryRules, window);
  // Every save of the window reaches the matcher at once; after "Delete Empty Rules" the window
  // shows what its file holds.
  QObject::connect(window, &TfrmRulesSet::Saved, &main,
                   [&main, window] { Guarded(window, [&main] { main.ReloadTemporaryRules(); }); });
  // Both handlers run inside Guarded, so a failed reload goes to the reporting of guarded commands
  // rather than out of the signal.
  QObject::connect(&main, &TfrmMain::RulesetFilesRewritten, window,
                   [window] { Guarded(window, [window] { window->ReloadFile(); }); });
  return window;
}

TfrmRulesSet* TemporaryRulesWindow(const TfrmMain& main) {
  TKeepAliveSubWindow* frame = main.ChildFrame(TMainChild::TemporaryRules);
  // A frame that holds some other widget also gives null, through qobject_cast.
  return frame ? qobject_cast<TfrmRulesSet*>(frame->widget()) : nullptr;
}

}  // namespace tarn
