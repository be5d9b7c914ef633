/*
 * Registers the program's file types with the desktop and reads the configured web page. For each
 * type it first writes the type's icon as PNG files into the user's hicolor icon theme, then has
 * WriteFileAssociation record the association, which names that icon. The overload without a place
 * checks the program file and the data home before writing anything and always refreshes. The
 * other overload writes into the place it is given and refreshes only when asked.
 */
#include "app/ui/ShellStuff.h"

#include <QBuffer>
#include <QPixmap>
#include <stdexcept>

#include "app/FileAssociation.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "widgets/Icons.h"

namespace tarn {
namespace {

QString IconNameOf(const std::string& classKey) {
  // A MIME type "a/b" becomes the icon name "a-b", the form the icon theme uses for type icons.
  return QString::fromStdString(MimeTypeOfClass(classKey)).replace('/', '-');
}

// Puts the type's picture into the user's icon theme folder, where the desktop looks it up
// by name.
void WriteTypeIcon(const TAssociationPlace& place, const QString& name, int iconIndex) {
  // Index 0 picks the application icon; any other index picks the rule set icon.
  const QIcon icon = Icon(iconIndex == 0 ? TIcon::Application : TIcon::Rulesets);
  for (int size : {16, 24, 32}) {
    // For size 16 and name N this gives icons/hicolor/16x16/mimetypes/N.png.
    const std::string file =
        QStringLiteral("icons/hicolor/%1x%1/mimetypes/%2.png").arg(size).arg(name).toStdString();
    WriteDataFile(place.DataHome, file, PngOf(icon, size));
  }
}

}  // namespace

std::string PngOf(const QIcon& icon, int size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed draw throws, so RegisterFileType stops before the association is written.
  if (!icon.pixmap(size, size).save(&buffer, "PNG"))
    throw EFileAssociationError("Cannot draw the icon at " + std::to_string(size) + " pixels");
  return bytes.toStdString();
}

void RegisterFileType(const TAssociationPlace& place, const std::string& ext,
                      const std::string& classKey, const std::string& description, int iconIndex,
                      const std::string& switchArg, bool refresh) {
  const QString iconName = IconNameOf(classKey);
  // The icon is written first, so a failure there leaves no association pointing at a missing
  // icon.
  WriteTypeIcon(place, iconName, iconIndex);
  WriteFileAssociation(place, ext, classKey, description, iconName.toStdString(), switchArg,
                       "Marlowgrain IDS Beta 1", refresh);
}

void RegisterFileType(const std::string& ext, const std::string& classKey,
                      const std::string& description, int iconIndex, const std::string& switchArg) {
  const TAssociationPlace place = CurrentAssociationPlace();
  const std::string problem = ProgramPlaceProblem(place.ProgramFile);
  // Both checks run before anything is written, so a refusal changes nothing on disk.
  if (!problem.empty())
    throw EFileAssociationError("the desktop is not pointed at this program because " + problem);
  const std::string dataProblem = DataHomeProblem(place.DataHome);
  if (!dataProblem.empty())
    throw EFileAssociationError("nothing is written into " + place.DataHome + " because " +
                                dataProblem);
  RegisterFileType(place, ext, classKey, description, iconIndex, switchArg, true);
}

QUrl ConfiguredWebpage(const std::string& programDir) {
  const std::string value =
      ReadProfileString(SettingsFilePath(programDir), kWebpageSection, kWebpageKey, "");
  // Strict parsing plus IsWebAddress means any other value yields an empty QUrl.
  const QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
  return IsWebAddress(url) ? url : QUrl();
}

}  // namespace tarn
