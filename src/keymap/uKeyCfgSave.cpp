#include "keymap/uKeyCfgSave.h"

#include "keymap/uKeyCfgPath.h"
#include "keymap/uKeyCfgReader.h"
#include "support/uAtomicFile.h"
#include "support/uException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A map the save cannot read (it became a folder, say) fails the save, in the save's own words.
[[noreturn]] void RaiseReadError(const QString& path, int err) {
    RaiseSaveError(path, Reason(err));
}

QString DirOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool Writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The map's bytes as they are now; none when it does not exist.
QByteArray ReadBytes(const QString& path) {
    QByteArray bytes;
    const int err = ReadKeyCfgBytes(path, bytes);
    if (err == ENOENT) return {};
    if (err != 0) RaiseReadError(path, err);
    return bytes;
}

// The map's bytes as they are now, and whether it is there at all.
struct TMapState {
    bool Present = false;
    QByteArray Bytes;
    bool operator==(const TMapState&) const = default;
};

TMapState StateOf(const QString& path) {
    QByteArray bytes;
    const int err = ReadKeyCfgBytes(path, bytes);
    if (err == ENOENT) return {};
    if (err != 0) RaiseReadError(path, err);
    return {true, bytes};
}

// A save that loses the race to another writer this often in a row gives up.
constexpr int kSaveTries = 3;

} // namespace

namespace {

// Where a save of FileName goes, by the rule above.
QString KeyCfgSavePath(const QString& FileName) {
    const QString read = KeyCfgReadPath(FileName);
    const bool present = Exists(read);
    if ((!present || Writable(read)) && Writable(DirOf(read))) return read;
    return UserKeyCfgPath(FileName);
}

} // namespace

TKeyCfgSaved SaveKeyCfgKey(const QString& FileName, const TKeyCfgKey& Key,
                           const std::function<void(const QString& Target)>& Meanwhile) {
    const QString read = KeyCfgReadPath(FileName);
    const QString target = KeyCfgSavePath(FileName);
    // A file of the user's own that is write-protected stays so.
    if (Exists(target) && !Writable(target)) RaiseSaveError(target, Reason(EACCES));
    if (target != read && !QDir().mkpath(DirOf(target)))
        RaiseSaveError(target,
                       QCoreApplication::translate("KeyCfgSave", "无法建立文件夹 \"%1\"").arg(DirOf(target)));
    // Another program (a second piano, an editor) may write the file while
    // this one writes and flushes its copy: the file is compared again just
    // before the rename, and a changed one is read and edited once more, so
    // neither edit is lost.
    for (int attempt = 1;; ++attempt) {
        const TMapState before = StateOf(target);
        const QByteArray bytes = target == read ? before.Bytes : ReadBytes(read);
        TKeyCfgEdit edit;
        try {
            edit = SetKeyCfgKeyLine(bytes, Key);
        } catch (const Exception& e) {
            RaiseSaveError(target, e.Message()); // the edit the file cannot take, and which file
        }
        const int err = ReplaceFileBytes(target, edit.Bytes, [&] {
            if (Meanwhile) Meanwhile(target);
            try {
                return StateOf(target) == before;
            } catch (const Exception&) {
                return false;
            }
        });
        if (err == 0) return {target, edit.Lines, edit.Line};
        if (err != kFileChanged) RaiseSaveError(target, Reason(err));
        if (attempt == kSaveTries)
            RaiseSaveError(target,
                           QCoreApplication::translate("KeyCfgSave", "另一个程序正在同时改写这个文件"));
    }
}
