#pragma once
// Where takes go: the recovery file of the take in progress, the folder a
// saved take is offered in, and the name it is offered under.

#include <QDateTime>
#include <QString>

// $XDG_STATE_HOME/brindlet/take.recovery (~/.local/state when unset).
QString TakeRecoveryPath();
// $XDG_MUSIC_DIR, else the desktop's music folder, else ~/Music.
QString TakeMusicDir();
// "Brindlet 2026-12-20 15.40.12.mid": the take's start in local time.
QString TakeFileName(const QDateTime& Started);
