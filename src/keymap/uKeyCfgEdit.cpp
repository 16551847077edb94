#include "keymap/uKeyCfgEdit.h"

#include "keymap/uKeyCfgPath.h"
#include "support/uException.h"
#include "support/uPubFun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString KeyCfgEditPath(const QString& FileName) {
    const QString read = KeyCfgReadPath(FileName);
    const QString user = UserKeyCfgPath(FileName);
    const QFileInfo info(read);
    if (QDir::cleanPath(read) == QDir::cleanPath(user)) return read;
    // The map beside the program (a build, an unpacked copy) is edited where it lies.
    if (QDir::cleanPath(read) == QDir::cleanPath(AppPath + FileName) && info.isWritable()) return read;

    if (!QDir().mkpath(QFileInfo(user).absolutePath()))
        throw Exception(QCoreApplication::translate("KeyCfgEdit", "无法创建文件夹 %1")
                            .arg(QFileInfo(user).absolutePath()));
    if (info.exists()) {
        if (!QFile::copy(read, user))
            throw Exception(
                QCoreApplication::translate("KeyCfgEdit", "无法把配置文件 %1 复制到 %2").arg(read, user));
    } else {
        // No map anywhere: an empty one where the user's edit will be read.
        QFile f(user);
        if (!f.open(QIODevice::WriteOnly))
            throw Exception(QCoreApplication::translate("KeyCfgEdit", "无法创建配置文件 %1").arg(user));
    }
    // A copy of a read-only file is read-only too.
    QFile::setPermissions(user, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return user;
}
