#include "keymap/uKeyCfgSave.h"

#include "keymap/uKeyCfgPath.h"
#include "keymap/uKeyCfgReader.h"
#include "support/uException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void RaiseSaveError(const QString& path, const QString& reason) {
    throw Exception(
        QCoreApplication::translate("KeyCfgSave", "无法保存键位配置文件 \"%1\"：%2。文件未被改动。")
            .arg(path, reason));
}

[[noreturn]] void RaiseReadError(const QString& path, int err) {
    throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, Reason(err)));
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

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, std::size_t(left));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        left -= put;
    }
    return true;
}

} // namespace

QString KeyCfgSavePath(const QString& FileName) {
    const QString read = KeyCfgReadPath(FileName);
    const bool present = Exists(read);
    if ((!present || Writable(read)) && Writable(DirOf(read))) return read;
    return UserKeyCfgPath(FileName);
}

TKeyCfgSaved SaveKeyCfgKey(const QString& FileName, const TKeyCfgKey& Key) {
    const QString read = KeyCfgReadPath(FileName);
    const QString target = KeyCfgSavePath(FileName);
    const TKeyCfgEdit edit = SetKeyCfgKeyLine(ReadBytes(read), Key);
    // A file of the user's own that is write-protected stays so.
    if (Exists(target) && !Writable(target)) RaiseSaveError(target, Reason(EACCES));
    if (target != read && !QDir().mkpath(DirOf(target)))
        RaiseSaveError(target,
                       QCoreApplication::translate("KeyCfgSave", "无法建立文件夹 \"%1\"").arg(DirOf(target)));
    WriteFileAtomic(target, edit.Bytes);
    return {target, edit.Lines, edit.Line};
}

void WriteFileAtomic(const QString& Path, const QByteArray& Bytes) {
    // A link stays a link: its target is the file replaced.
    QString path = Path;
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(Path).constData(), resolved)) path = QFile::decodeName(resolved);
    const QByteArray name = QFile::encodeName(path);

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) RaiseSaveError(Path, Reason(EISDIR));
        mode = st.st_mode & 07777;
    }

    QByteArray tmp = QFile::encodeName(DirOf(path)) + '/' + '.' +
                     QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) RaiseSaveError(Path, Reason(errno));
    int err = 0;
    if (::fchmod(fd, mode) != 0) err = errno;
    if (err == 0 && !WriteAll(fd, Bytes)) err = errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.constData(), name.constData()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.constData());
        RaiseSaveError(Path, Reason(err));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(DirOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
