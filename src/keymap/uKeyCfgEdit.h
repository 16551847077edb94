#pragma once
// Which key map the user edits. The user's own copy when there is one; the map
// beside the program, where the user may write it (a build, an unpacked copy),
// in place; otherwise the shared map (under /usr/share, never edited in place)
// is first copied into the user's folder, which is read before it from then on,
// so the edit is the map that plays.

#include <QString>

// The file to open in an editor for FileName. Raises Exception when the user's
// copy cannot be made.
QString KeyCfgEditPath(const QString& FileName);
