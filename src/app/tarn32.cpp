// Program entry of the workstation. "/RSHOW file" opens the rule set viewer; any other command
// line starts the workstation.
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "app/ui/RulesetViewer.h"
#include "app/ui/ShellStuff.h"
#include "app/ui/TarnApplication.h"
#include "app/ui/TemporaryRules.h"
#include "app/ui/Workstation.h"
#include "base/LongRunHeap.h"
#include "base/ProgramDir.h"
#include "capture/Capabilities.h"
#include "capture/CaptureHelperProtocol.h"
#include "logs/LineFormat.h"
#include "rules/ui/RulesSetForm.h"

namespace {

// File capabilities leave the user ID as it is, so the toolkit's own guard against set-user-ID
// starts does not fire, and its plugin paths (environment, command line) would load code of the
// caller's choosing into a process that may capture. Capture rights belong to the capture helper.
bool RefuseCaptureRights() {
  if (::getuid() == 0 || !tarn::HoldsCapabilities()) return false;
  std::fprintf(stderr,
               "tarn32: refusing to start with capabilities: the workstation must not hold capture "
               "rights; remove them (setcap -r) and give them to %s instead (see README, Capture "
               "rights)\n",
               tarn::kCaptureHelperName);
  return true;
}

// Without a display Qt would abort with a toolkit error; say what to use instead.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// An IDS must not refuse to start over a file association: report and go on.
void RegisterRulesetFiles() {
  try {
    // Only once the program directory is accepted; when it is not, the start says why.
    (void)tarn::ProgramDirectory();
    tarn::RegisterFileType(tarn::kRulesetFileExt, tarn::kRulesetFileClass,
                           tarn::kRulesetFileDescription, tarn::kRulesetFileIcon,
                           tarn::kViewerSwitch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn32: file association not written: %s\n",
                 tarn::TerminalText(e.what()).c_str());
  }
}

// captureFile: read once the workstation is up (empty: none).
int RunWorkstation(const QString& captureFile) {
  std::unique_ptr<tarn::TfrmMain> main;
  tarn::TCaptureController* capture = nullptr;
  try {
    tarn::TWorkstationOptions options;
    options.OpenTemporaryRules = [](tarn::TfrmMain& m) { tarn::OpenTemporaryRules(m); };
    options.CreateMonitorWindows = [&capture](tarn::TfrmMain& m) {
      capture = tarn::AttachCaptureControl(m);
    };
    main = tarn::StartWorkstation(options);
    if (capture && !captureFile.isEmpty()) tarn::OpenCaptureFileSoon(*capture, captureFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn32: %s\n", tarn::TerminalText(e.what()).c_str());
    tarn::ShowPlainMessage(nullptr, QMessageBox::Critical, QStringLiteral("Marlowgrain IDS Beta 1"),
                           tarn::ExceptionText(e));
    return 1;
  }
  return QApplication::exec();
}

int RunRulesetViewer(const char* file) {
  const auto viewer = tarn::StartRulesetViewer(file);
  // For scripts and tests without a display: what the window shows, on standard output.
  const char* report = std::getenv("TARN32_VIEWER_REPORT");
  if (report && *report) tarn::ReportViewerAndQuit(*viewer);
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything of the toolkit runs.
  if (RefuseCaptureRights()) return 1;
  tarn::PrepareLongRunHeap();
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "tarn32: no display found; the workstation needs a graphical session. "
                 "For headless detection use the 'tarn' command (tarn --help).\n");
    return 1;
  }
  // The association is written once the application object exists, because its icons are
  // drawn with the toolkit; a failure still comes before any window.
  tarn::TApplication app(argc, argv);
  RegisterRulesetFiles();
  if (argc > 1 && std::strcmp(argv[1], "/RSHOW") == 0)
    return RunRulesetViewer(argc > 2 ? argv[2] : "");
  // A file given (from the desktop, say) is a capture file to read.
  return RunWorkstation(argc > 1 ? QFile::decodeName(argv[1]) : QString());
}
