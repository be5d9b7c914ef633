/*
 * Returns tool-tip text that Qt shows literally, escaping it only when Qt might take it for
 * markup.
 */
#include "widgets/PlainToolTip.h"

#include <QTextDocument>

namespace tarn {

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return QLatin1String("<p style='white-space:pre'>") + escaped + QLatin1String("</p>");
}

}  // namespace tarn
