// Every picture of the program, drawn in code so that no third-party artwork is needed and they
// stay sharp at every size: the named pictures of the frame (tool bars, menus, file type, the
// entries of the adapter and filter boxes) by Icon(), and the two numbered families, the system
// log's entry kinds and the IDS log's alert modes.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tarn {

enum class TIcon {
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
  Statistics,
  TileHorizontally,
  TileVertically,
  Start,
  Stop,
  Pause,
  Adapter,
  Application,
  NewRule,  // the rule set editor's commands
  DeleteRule,
  RuleProperties,
  AdapterEntry,  // an entry of the adapter box
  FilterEntry,   // an entry of the display filter box
};

QIcon Icon(TIcon which);

// The pictures of the system log's entry kinds: 0 capture state, 1 information, 2 error.
// Any other kind gets an empty icon.
QIcon SysLogKindIcon(int kind);

inline constexpr int kAlertIconCount = 6;

// The 16 x 16 picture of an alert mode 0..5; a null pixmap for every other value.
QPixmap AlertPixmap(int alertMode);
// The colour of a row's text for an alert mode; invalid (keep the list's own) for 0 and others.
QColor AlertTextColour(int alertMode);

// The 16 x 16 pictures of the rule dialog's lists: the protocols TCP, UDP, IP, ICMP (0..3) and
// the network segments any, external, internal (0..2). A null icon for every other value.
QIcon ProtocolIcon(int index);
QIcon NetworkIcon(int segment);

}  // namespace tarn
