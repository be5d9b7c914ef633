// Build step of the package: writes the workstation's desktop files for all users into a folder
// laid out like PREFIX/share. The rule set file type (MIME package, its icons and the desktop
// entry that opens such files) comes from the same code as the association each start writes
// for its user, so both name one file type and one desktop file; the menu entry's icon is the
// program's own picture.
#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/FileAssociation.h"
#include "app/ui/ShellStuff.h"
#include "widgets/Icons.h"

namespace {

void WriteApplicationIcon(const std::string& shareDir) {
  const QIcon icon = tarn::Icon(tarn::TIcon::Application);
  for (int size : {16, 24, 32}) {
    const std::string file =
        QStringLiteral("icons/hicolor/%1x%1/apps/tarn32.png").arg(size).toStdString();
    tarn::WriteDataFile(shareDir, file, tarn::PngOf(icon, size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tarn-desktop-files SHARE_DIR TARN32_COMMAND\n", stderr);
    return 2;
  }
  // Runs during the build, where no display need exist.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    tarn::TAssociationPlace place;
    place.DataHome = argv[1];
    place.ProgramFile = argv[2];
    tarn::RegisterFileType(place, tarn::kRulesetFileExt, tarn::kRulesetFileClass,
                           tarn::kRulesetFileDescription, tarn::kRulesetFileIcon,
                           tarn::kViewerSwitch, false);
    WriteApplicationIcon(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn-desktop-files: %s\n", e.what());
    return 1;
  }
  return 0;
}
