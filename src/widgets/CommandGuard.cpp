/*
 * Keeps the one process-wide error handler and routes reported command errors to it, or to stderr
 * with the sender's object name when none is installed.
 */
#include "widgets/CommandGuard.h"

#include <QObject>
#include <cstdio>

#include "widgets/Cp1252.h"

namespace tarn {
namespace {

TErrorSink& Sink() {
  static TErrorSink sink;
  return sink;
}

}  // namespace

TErrorSink SetErrorSink(TErrorSink sink) {
  // Returns the previous handler; an empty one makes ReportException fall back to stderr.
  return std::exchange(Sink(), std::move(sink));
}

QString ExceptionText(const std::exception& e) {
  return FromUtf8Or1252(e.what());
}

void ReportException(QObject* sender, const QString& message) {
  if (const TErrorSink& sink = Sink()) {
    sink(sender, message);
    return;
  }
  const QString name = sender ? sender->objectName() : QString();
  std::fprintf(stderr, "tarn32: Object=%s, Message=%s\n", name.toLocal8Bit().constData(),
               message.toLocal8Bit().constData());
}

}  // namespace tarn
