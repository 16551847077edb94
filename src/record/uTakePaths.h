#pragma once
// Where takes go: the recovery file of the take in progress, the folder a
// saved take is offered in, and the name it is offered under.

#include <QDateTime>
#include <QString>

// $XDG_STATE_HOME/brindlet/takes (~/.local/state when unset): the folder of
// the takes' recovery files.
QString TakeRecoveryDir();
// A recovery file's name for a take begun at Started, never the same for two
// takes nor two instances: "take-20261220-154012-345-<pid>-<n>.recovery".
QString TakeRecoveryName(const QDateTime& Started);
// The one recovery file of earlier versions, in the folder above the takes'.
QString TakeOldRecoveryPath();
// $XDG_MUSIC_DIR, else the desktop's music folder, else ~/Music.
QString TakeMusicDir();
// "Brindlet 2026-12-20 15.40.12.mid": the take's start in local time.
QString TakeFileName(const QDateTime& Started);
