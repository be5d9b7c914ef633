/*
 * Sends errors to one handler. The constructor registers HandleException as the sink for guarded
 * commands, and the destructor clears it so the sink is not left pointing at a destroyed
 * application. notify catches whatever an event handler throws and sends it the same way.
 */
#include "app/ui/TarnApplication.h"

#include <cstdio>
#include <exception>

#include "logs/LineFormat.h"

namespace tarn {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  SetErrorSink(
      [this](QObject* sender, const QString& message) { HandleException(sender, message); });
}

TApplication::~TApplication() {
  SetErrorSink({});
}

void TApplication::SetExceptionHandler(TExceptionHandler handler) {
  handler_ = std::move(handler);
}

void TApplication::HandleException(QObject* sender, const QString& message) {
  if (handler_) {
    handler_(sender, message);
    return;
  }
  const QString name = sender ? sender->objectName() : QString();
  // Without a handler, the object's name and the message go to stderr, each passed through
  // TerminalText first.
  std::fprintf(stderr, "tarn32: Object=%s, Message=%s\n",
               TerminalText(name.toLocal8Bit().toStdString()).c_str(),
               TerminalText(message.toLocal8Bit().toStdString()).c_str());
}

TApplication* TApplication::Instance() {
  return qobject_cast<TApplication*>(QCoreApplication::instance());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    HandleException(receiver, ExceptionText(e));
  } catch (...) {
    HandleException(receiver, QStringLiteral("Unknown error"));
  }
  // Reached only after a catch: returning true reports the event as handled.
  return true;
}

}  // namespace tarn
