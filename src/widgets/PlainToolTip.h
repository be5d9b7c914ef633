// Tool tips show their text as markup when it looks like some (Qt::mightBeRichText reads its
// first line), and markup can make the window read files: an <img> is loaded from its path on the
// UI thread. Every tool tip that carries names, messages or addresses from files and frames goes
// through here.
#pragma once

#include <QString>

namespace tarn {

// The text as a tool tip shows it as written: unchanged when Qt takes it for plain text, else
// escaped into a paragraph that keeps its spaces and line breaks.
QString PlainToolTip(const QString& text);

}  // namespace tarn
