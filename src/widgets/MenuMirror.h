// A second menu place for one command. Accessibility knows a menu item by its action and hangs
// it under the first menu that asked for it, so an action added to two menus is missing from
// the other one for a screen reader. Each further menu gets a mirror of the command instead.
#pragma once

class QAction;
class QObject;

namespace tarn {

// An action that shows what command shows (text, icon, tips, enabled, visible, checked) and
// triggers command when chosen. The key stays with command alone: two actions with one key
// would make it ambiguous.
QAction* MirrorAction(QAction* command, QObject* parent);

}  // namespace tarn
