#include "app/ui/Workstation.h"

#include <QCoreApplication>
#include <QScreen>
#include <QThread>

#include "app/ui/MainForm.h"
#include "app/ui/SplashForm.h"

namespace tarn {

std::unique_ptr<TfrmMain> StartWorkstation(const TWorkstationOptions& options) {
  auto splash = std::make_unique<TfrmSplash>();
  splash->show();
  splash->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (options.SplashMs > 0) QThread::msleep(static_cast<unsigned long>(options.SplashMs));

  auto main = std::make_unique<TfrmMain>(options.ProgramDir);
  main->SetLoadPause(options.LoadPauseMs);
  if (options.OpenTemporaryRules) options.OpenTemporaryRules(*main);
  main->CreateSystemLog();
  main->CreateProgress();
  if (options.CreateMonitorWindows) options.CreateMonitorWindows(*main);
  main->AddSysLog(1, QStringLiteral("Starting Application..."));
  if (!main->SettingsProblem().isEmpty()) main->AddSysLog(2, main->SettingsProblem());
  main->LoadRulesets();
  // The normal size fills the screen too, for desktops whose window manager ignores the
  // maximised state.
  if (QScreen* screen = main->screen()) main->setGeometry(screen->availableGeometry());
  main->showMaximized();
  // Tiling needs the final size of the client area.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  main->TileHorizontally();
  splash.reset();
  return main;
}

}  // namespace tarn
