#include "app/ui/TemporaryRules.h"

#include <memory>

#include "analysis/ProtocolNames.h"
#include "app/ui/MainForm.h"
#include "rules/ui/RulesSetForm.h"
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
  return window;
}

TfrmRulesSet* TemporaryRulesWindow(const TfrmMain& main) {
  TKeepAliveSubWindow* frame = main.ChildFrame(TMainChild::TemporaryRules);
  return frame ? qobject_cast<TfrmRulesSet*>(frame->widget()) : nullptr;
}

}  // namespace tarn
