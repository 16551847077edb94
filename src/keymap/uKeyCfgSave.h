#pragma once
// Saving one key's edit into the key map file. The edit goes into the file
// that is read (KeyCfgReadPath) when that file and its folder are writable;
// otherwise into the user's own map (UserKeyCfgPath), which is made from the
// map that was read on the first save and is read first from then on.

#include "keymap/uKeyCfgWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct TKeyCfgSaved {
    QString Path;      // the file written
    QStringList Lines; // its lines now, as the reader reads them
    int Line = -1;     // the key's line among them
};

// Reads the map as it is now, puts Key's line into it and writes the result to
// the file the rule above chooses. Raises Exception with the path and the
// reason when the map cannot be read or written; the file is then left as it was.
// Meanwhile, when given, is called with the target's path each time the new
// bytes are on the disk, just before the file is compared with what was read:
// where a test plays another program writing the map at that moment.
TKeyCfgSaved SaveKeyCfgKey(const QString& FileName, const TKeyCfgKey& Key,
                           const std::function<void(const QString& Target)>& Meanwhile = {});
