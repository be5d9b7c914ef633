// Errors of window commands. A command that throws ends there, and its error goes to the one
// handler the application installed (the workstation writes it to the system log, the rule set
// viewer shows it in a box), so that no exception unwinds through the toolkit's own frames.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QObject;

namespace tarn {

using TErrorSink = std::function<void(QObject* sender, const QString& message)>;

// Installs the handler that ReportException hands errors to and returns the one it replaces; an
// empty one puts the default back (report on stderr).
TErrorSink SetErrorSink(TErrorSink sink);

// The text of an error, for a window. Error texts mix UTF-8 (file names, the system's error texts
// in the desktop's language, messages built from window text) with bytes taken from rules, which
// are Windows-1252: one rule for all of them, UTF-8 when the whole text is valid UTF-8, else
// Windows-1252. A rule text that happens to be valid UTF-8 is shown as UTF-8; that needs its
// accented letters in exactly UTF-8's byte pattern.
QString ExceptionText(const std::exception& e);

// Reports an error to the installed handler, else on stderr. Safe to call with any application
// object (or none), so windows work in tests under a plain QApplication.
void ReportException(QObject* sender, const QString& message);

// Runs a command; an exception it raises ends the command and goes to ReportException with the
// sender's name. Signal handlers are wrapped with it so that an error never unwinds through the
// toolkit's own frames.
template <typename F>
void Guarded(QObject* sender, F&& command) {
  try {
    std::forward<F>(command)();
  } catch (const std::exception& e) {
    ReportException(sender, ExceptionText(e));
  } catch (...) {
    ReportException(sender, QStringLiteral("Unknown error"));
  }
}

}  // namespace tarn
