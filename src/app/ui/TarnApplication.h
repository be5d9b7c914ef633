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
    ReportException(sender, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ReportException(sender, QStringLiteral("Unknown error"));
  }
}

}  // namespace tarn
