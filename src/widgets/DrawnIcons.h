// Small 16 x 16 pictures drawn in code: the six alert icons of the IDS log, the adapter entry
// icon and the display filter entry icon.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tarn {

inline constexpr int kAlertIconCount = 6;

// The icon of an alert mode 0..5; a null pixmap for every other value.
QPixmap AlertPixmap(int alertMode);
// The colour of a row's text for an alert mode; invalid (keep the list's own) for 0 and others.
QColor AlertTextColour(int alertMode);

QIcon AdapterIcon();
QIcon FilterIcon();

}  // namespace tarn
