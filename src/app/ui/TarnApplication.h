// The workstation's application object. An exception that escapes an event handler would
// otherwise end the process; here it is handed to one installed handler (the main window's
// AppException), the event counts as handled and the message loop goes on.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <utility>

namespace tarn {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  using TExceptionHandler = std::function<void(QObject* sender, const QString& message)>;

  TApplication(int& argc, char** argv);

  // Replaces the handler; an empty one restores the default (report on stderr).
  void SetExceptionHandler(TExceptionHandler handler);
  // Hands an error to the installed handler; used by code that catches errors itself.
  void HandleException(QObject* sender, const QString& message);

  // The running TApplication, or nullptr when the application object is of another class.
  static TApplication* Instance();

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  TExceptionHandler handler_;
};

// The text of an error, for a window. Error texts mix UTF-8 (file names, the system's error texts
// in the desktop's language, messages built from window text) with bytes taken from rules, which
// are Windows-1252: one rule for all of them, UTF-8 when the whole text is valid UTF-8, else
// Windows-1252. A rule text that happens to be valid UTF-8 is shown as UTF-8; that needs its
// accented letters in exactly UTF-8's byte pattern.
QString ExceptionText(const std::exception& e);

// Reports an error to the application's handler when there is one, else on stderr. Safe to call
// with any application object (or none), so windows work in tests under a plain QApplication.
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
