// Handing files and web addresses to the desktop. Addresses often come from imported rule files
// and from tarn.ini, so callers check them with IsWebAddress before anything is launched.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace tarn {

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
// A file name or address as it appears in a log row or a message, cut so that a hostile one
// cannot flood it.
QString ShownAddress(const QUrl& url);

}  // namespace tarn
