// The workstation's dealings with the desktop: the file association of rule set files, the
// "Warning" message box of refusals, and handing files and web addresses to the desktop.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>

class QWidget;

namespace tarn {

struct TAssociationPlace;

// Writes the association of files ending in ext: the file type named classKey with the
// description, the picture iconIndex of the program (0 the program, 1 a rule set document),
// opened by this program with switchArg and the file. Throws on a file that cannot be written.
void RegisterFileType(const std::string& ext, const std::string& classKey,
                      const std::string& description, int iconIndex, const std::string& switchArg);
// The same for a given program file and data folder, optionally without running the desktop
// database tools.
void RegisterFileType(const TAssociationPlace& place, const std::string& ext,
                      const std::string& classKey, const std::string& description, int iconIndex,
                      const std::string& switchArg, bool refresh);

// A modal message box with an OK button whose text is shown as written, never as markup: the
// texts name files and carry error messages, which anyone may have chosen.
void ShowPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text);
// A refusal or notice to the operator: a message box titled "Warning" with the warning icon
// and an OK button.
void ShowWarning(QWidget* parent, const QString& text);

// How an address reaches the desktop; true when the desktop took it.
using TDesktopOpener = std::function<bool(const QUrl& url)>;
// Replaces the opener (QDesktopServices::openUrl unless replaced) and returns the one it replaces;
// an empty opener puts QDesktopServices::openUrl back. Tests use it so that nothing is launched.
TDesktopOpener SetDesktopOpener(TDesktopOpener opener);
// Hands url to the desktop. Throws when the desktop says it could not open it, with a message
// naming the file or address.
void OpenOnDesktop(const QUrl& url);

// An address fit to hand to a browser: http or https, with a host.
bool IsWebAddress(const QUrl& url);
// tarn.ini, section "help": the key of the address that "Go to Webpage" opens.
inline constexpr const char* kWebpageSection = "help";
inline constexpr const char* kWebpageKey = "Webpage";
// The configured address when it is a web address, else an empty URL (the bundled help stands in).
QUrl ConfiguredWebpage(const std::string& programDir);
// A file name or address as it appears in a log row, cut so that a hostile one cannot flood it.
QString ShownAddress(const QUrl& url);

}  // namespace tarn
