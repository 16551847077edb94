#include "record/uTakePaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString AbsoluteEnv(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(v) ? v : QString();
}

} // namespace

QString TakeRecoveryPath() {
    QString state = AbsoluteEnv("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/brindlet/take.recovery");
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
