/*
 * Opens addresses through a replaceable opener held in one function-local static, and checks and
 * shortens addresses for display.
 */
#include "widgets/DesktopOpen.h"

#include <QDesktopServices>
#include <stdexcept>

namespace tarn {
namespace {

TDesktopOpener& DesktopOpener() {
  static TDesktopOpener opener;
  return opener;
}

}  // namespace

TDesktopOpener SetDesktopOpener(TDesktopOpener opener) {
  // Moves the old opener out before storing the new one, so the caller gets it back intact.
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

QString ShownAddress(const QUrl& url) {
  constexpr int kMaxShown = 300;
  const QString text = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
  // A text longer than 300 characters keeps its first 300 and gains three dots, so at most 303
  // characters are shown.
  return text.size() > kMaxShown ? text.left(kMaxShown) + QStringLiteral("...") : text;
}

}  // namespace tarn
