// The pictures of the workstation frame (tool bars, menus, system log kinds, file type), drawn
// in code so that no third-party artwork is needed and they stay sharp at every size.
#pragma once

#include <QIcon>

namespace tarn {

enum class TShellIcon {
  New,
  Open,
  Save,
  Print,
  Logfiles,
  Settings,
  Rulesets,
  Reload,
  IdsLog,
  SystemLog,
  TemporaryRules,
  TrafficMonitor,
  TileHorizontally,
  TileVertically,
  Start,
  Stop,
  Pause,
  Adapter,
  Application,
};

QIcon ShellIcon(TShellIcon which);

// The pictures of the system log's entry kinds: 0 capture state, 1 information, 2 error.
// Any other kind gets an empty icon.
QIcon SysLogKindIcon(int kind);

}  // namespace tarn
