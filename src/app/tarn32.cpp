// Program entry of the workstation.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/ui/MainForm.h"

namespace {

// Without a display Qt would abort with a toolkit error; say what to use instead.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "tarn32: no display found; the workstation needs a graphical session. "
                 "For headless detection use the 'tarn' command (tarn --help).\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Marlowgrain IDS Beta 1");
  tarn::TfrmMain main;
  main.showMaximized();
  return app.exec();
}
