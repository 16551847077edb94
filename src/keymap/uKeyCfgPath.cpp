#include "keymap/uKeyCfgPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "support/uPubFun.h"

QString UserKeyCfgPath(const QString& FileName) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brindlet/") + FileName;
}

namespace {

// Every place the key map is looked for, first match wins: the user's copy, the
// program's folder, <prefix>/share/brindlet beside the program's bin/, and
// brindlet/ in each of the XDG data folders.
QStringList KeyCfgCandidates(const QString& FileName) {
    QStringList list;
    auto add = [&list](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (!clean.isEmpty() && !list.contains(clean)) list.append(clean);
    };
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!user.isEmpty()) add(UserKeyCfgPath(FileName));
    add(AppPath + FileName);
    add(AppPath + QStringLiteral("../share/brindlet/") + FileName);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        add(dir + QStringLiteral("/brindlet/") + FileName);
    return list;
}

} // namespace

QString KeyCfgReadPath(const QString& FileName) {
    for (const QString& path : KeyCfgCandidates(FileName))
        if (QFileInfo::exists(path)) return path;
    return AppPath + FileName;
}
