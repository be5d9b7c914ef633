#include "app/ui/ShellStuff.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <stdexcept>

#include "app/FileAssociation.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "widgets/Icons.h"

namespace tarn {
namespace {

QString IconNameOf(const std::string& classKey) {
  return QString::fromStdString(MimeTypeOfClass(classKey)).replace('/', '-');
}

// Puts the type's picture into the user's icon theme folder, where the desktop looks it up
// by name.
void WriteTypeIcon(const TAssociationPlace& place, const QString& name, int iconIndex) {
  const QIcon icon = Icon(iconIndex == 0 ? TIcon::Application : TIcon::Rulesets);
  for (int size : {16, 24, 32}) {
    const QString dir = QString::fromStdString(place.DataHome) +
                        QStringLiteral("/icons/hicolor/%1x%1/mimetypes").arg(size);
    const QString file = dir + '/' + name + QStringLiteral(".png");
    if (!QDir().mkpath(dir) || !icon.pixmap(size, size).save(file, "PNG"))
      throw EFileAssociationError("Cannot write " + file.toStdString());
  }
}

TDesktopOpener& DesktopOpener() {
  static TDesktopOpener opener;
  return opener;
}

}  // namespace

void RegisterFileType(const TAssociationPlace& place, const std::string& ext,
                      const std::string& classKey, const std::string& description, int iconIndex,
                      const std::string& switchArg, bool refresh) {
  const QString iconName = IconNameOf(classKey);
  WriteTypeIcon(place, iconName, iconIndex);
  WriteFileAssociation(place, ext, classKey, description, iconName.toStdString(), switchArg,
                       "Marlowgrain IDS Beta 1", refresh);
}

void RegisterFileType(const std::string& ext, const std::string& classKey,
                      const std::string& description, int iconIndex, const std::string& switchArg) {
  const TAssociationPlace place = CurrentAssociationPlace();
  const std::string problem = ProgramPlaceProblem(place.ProgramFile);
  if (!problem.empty())
    throw EFileAssociationError("the desktop is not pointed at this program because " + problem);
  RegisterFileType(place, ext, classKey, description, iconIndex, switchArg, true);
}

void ShowPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text) {
  // The static helpers of QMessageBox guess whether the text is markup.
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowPlainMessage(parent, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

TDesktopOpener SetDesktopOpener(TDesktopOpener opener) {
  TDesktopOpener previous = std::move(DesktopOpener());
  DesktopOpener() = std::move(opener);
  return previous;
}

void OpenOnDesktop(const QUrl& url) {
  const TDesktopOpener& opener = DesktopOpener();
  const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
  if (!opened)
    throw std::runtime_error(
        QStringLiteral("The desktop could not open \"%1\"").arg(ShownAddress(url)).toStdString());
}

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QUrl ConfiguredWebpage(const std::string& programDir) {
  const std::string value =
      ReadProfileString(SettingsFilePath(programDir), kWebpageSection, kWebpageKey, "");
  const QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
  return IsWebAddress(url) ? url : QUrl();
}

QString ShownAddress(const QUrl& url) {
  constexpr int kMaxShown = 300;
  const QString text = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
  return text.size() > kMaxShown ? text.left(kMaxShown) + QStringLiteral("...") : text;
}

}  // namespace tarn
