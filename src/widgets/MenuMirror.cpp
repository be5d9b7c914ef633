/*
 * Builds a second action that copies a command's look and state, copies it again whenever the
 * command reports a change, and passes its own triggering on to the command.
 */
#include "widgets/MenuMirror.h"

#include <QAction>

namespace tarn {

namespace {

// Copies every shown property but the shortcut, so the key stays with the command alone.
void Follow(QAction* mirror, const QAction* command) {
  mirror->setText(command->text());
  mirror->setIcon(command->icon());
  mirror->setIconVisibleInMenu(command->isIconVisibleInMenu());
  mirror->setToolTip(command->toolTip());
  mirror->setStatusTip(command->statusTip());
  mirror->setWhatsThis(command->whatsThis());
  mirror->setEnabled(command->isEnabled());
  mirror->setVisible(command->isVisible());
  mirror->setCheckable(command->isCheckable());
  mirror->setChecked(command->isChecked());
}

}  // namespace

QAction* MirrorAction(QAction* command, QObject* parent) {
  auto* mirror = new QAction(parent);
  Follow(mirror, command);
  // With mirror as the context object, this update stops when the mirror is destroyed.
  QObject::connect(command, &QAction::changed, mirror,
                   [mirror, command] { Follow(mirror, command); });
  // A checkable mirror flips its own mark when chosen, and the command's then follows it.
  QObject::connect(mirror, &QAction::triggered, command, [command] { command->trigger(); });
  return mirror;
}

}  // namespace tarn
