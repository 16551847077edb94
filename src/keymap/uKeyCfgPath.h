#pragma once
// Where the key map lives. A user's own copy comes first, so an edit saved by
// a user whose program folder is read-only (installed under /usr) is the map
// that is read from then on; then the program's folder, as the program has
// always done; then the shared copy an installed program ships.

#include <QString>
#include <QStringList>

// $XDG_CONFIG_HOME/brindlet/FileName (default ~/.config/brindlet/FileName).
QString UserKeyCfgPath(const QString& FileName);

// The first of those places that holds the file; the program's folder when none does, so a
// missing map is reported under the name users know.
QString KeyCfgReadPath(const QString& FileName);
