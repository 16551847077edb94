#pragma once
// Where the key map lives. A user's own copy comes first, so an edit saved by
// a user whose program folder is read-only (installed under /usr) is the map
// that is read from then on; then the program's folder, as the program has
// always done; then the shared copy an installed program ships.

#include <QString>
#include <QStringList>

// $XDG_CONFIG_HOME/brindlet/FileName (default ~/.config/brindlet/FileName).
QString UserKeyCfgPath(const QString& FileName);

// Every place the key map is looked for, first match wins: the user's copy, the
// program's folder, <prefix>/share/brindlet beside the program's bin/, and
// brindlet/ in each of the XDG data folders.
QStringList KeyCfgCandidates(const QString& FileName);

// The first candidate that exists; the program's folder when none does, so a
// missing map is reported under the name users know.
QString KeyCfgReadPath(const QString& FileName);
