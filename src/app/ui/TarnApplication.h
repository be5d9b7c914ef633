// The workstation's application object. An exception that escapes an event handler would
// otherwise end the process; here it is handed to one installed handler (the main window's
// AppException), the event counts as handled and the message loop goes on. The same handler
// takes the errors that guarded commands report (widgets/CommandGuard).
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <utility>

#include "widgets/CommandGuard.h"

namespace tarn {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  using TExceptionHandler = std::function<void(QObject* sender, const QString& message)>;

  TApplication(int& argc, char** argv);
  ~TApplication() override;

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

}  // namespace tarn
