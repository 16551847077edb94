/*
 * Builds the folders and file names under which takes are kept and offered. Both recovery
 * locations hang off one state folder, so they move together with XDG_STATE_HOME. The functions
 * only compose paths and create no folder.
 */
#include "record/uTakePaths.h"

#include <QDir>
#include <QStandardPaths>

#include <atomic>
#include <unistd.h>

namespace {

// A relative value counts as unset, as the XDG base directory specification asks, so the callers
// fall back to their defaults.
QString AbsoluteEnv(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(v) ? v : QString();
}

QString StateDir() {
    QString state = AbsoluteEnv("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/brindlet");
}

} // namespace

QString TakeRecoveryDir() {
    return StateDir() + QStringLiteral("/takes");
}

QString TakeOldRecoveryPath() {
    return StateDir() + QStringLiteral("/take.recovery");
}

QString TakeRecoveryName(const QDateTime& Started) {
    // The counter tells apart takes begun in the same millisecond, the process id tells apart
    // running instances.
    static std::atomic<unsigned> taken{0};
    return QStringLiteral("take-%1-%2-%3.recovery")
        .arg(Started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
        .arg(::getpid())
        .arg(++taken);
}

QString TakeMusicDir() {
    if (const QString env = AbsoluteEnv("XDG_MUSIC_DIR"); !env.isEmpty()) return env;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Without a music folder of the desktop's, Qt answers with the home folder itself.
    if (!music.isEmpty() && QDir(music) != QDir::home()) return music;
    return QDir::homePath() + QStringLiteral("/Music");
}

QString TakeFileName(const QDateTime& Started) {
    return QStringLiteral("Brindlet ") +
           Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".mid");
}
