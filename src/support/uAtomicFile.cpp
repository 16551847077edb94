#include "support/uAtomicFile.h"

#include "support/uException.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only what no writer of ours still holds is removed, and only after a while: a
// temporary file is locked by its writer from before it has a name until it is
// renamed.
constexpr time_t kStaleSeconds = 10;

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

// ".<name>." followed by six characters: the temporary files of one target.
QByteArray TempPrefix(const QByteArray& name) {
    return '.' + name + '.';
}

void RemoveStaleTemps(const QByteArray& dir, const QByteArray& name) {
    DIR* d = ::opendir(dir.constData());
    if (!d) return;
    const QByteArray prefix = TempPrefix(name);
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix)) continue;
        const QByteArray path = dir + '/' + entry;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            now - st.st_mtime < kStaleSeconds)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        // Still the file looked at, and no live writer holds it.
        if (::fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(d);
}

QByteArray RandomSuffix() {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof chars) - 2);
    QByteArray s(6, '\0');
    for (char& c : s)
        c = chars[pick(gen)];
    return s;
}

// An unnamed file in dir (O_TMPFILE), or -1 where the file system has none.
int OpenUnnamed(const QByteArray& dir) {
#ifdef O_TMPFILE
    return ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file fd a name beside the target; 0 or errno.
int NameUnnamed(int fd, const QByteArray& prefix, QByteArray& tmp) {
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    for (int tries = 0; tries < 100; ++tries) {
        tmp = prefix + RandomSuffix();
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, tmp.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Writes bytes to a temporary file beside the target, flushed, locked and
// named: fd and its name tmp; 0 or errno (nothing left behind then).
int WriteTemp(const QByteArray& dir, const QByteArray& prefix, mode_t mode, const QByteArray& bytes,
              bool unnamed, int& fd, QByteArray& tmp) {
    bool named = false;
    if (unnamed) {
        fd = OpenUnnamed(dir);
        if (fd < 0) return errno;
    } else {
        tmp = prefix + "XXXXXX";
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return errno;
        named = true;
    }
    ::flock(fd, LOCK_EX | LOCK_NB); // ours until it is renamed or removed
    int err = 0;
    if (::fchmod(fd, mode) != 0) err = errno;
    if (err == 0 && !WriteAll(fd, bytes)) err = errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (err == 0 && !named) {
        err = NameUnnamed(fd, prefix, tmp);
        named = err == 0;
    }
    if (err != 0) {
        if (named) ::unlink(tmp.constData());
        ::close(fd);
        fd = -1;
    }
    return err;
}

} // namespace

void IgnoreFileSizeSignal() {
    // Each time, not once: nothing else may have put the default back meanwhile.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

int ReplaceFileBytes(const QString& Path, const QByteArray& Bytes, const std::function<bool()>& StillAsRead) {
    IgnoreFileSizeSignal();
    // A link stays a link: its target is the file replaced.
    QString path = Path;
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(Path).constData(), resolved)) path = QFile::decodeName(resolved);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray prefix = dir + '/' + TempPrefix(QFile::encodeName(QFileInfo(path).fileName()));

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        mode = st.st_mode & 07777;
    }
    RemoveStaleTemps(dir, QFile::encodeName(QFileInfo(path).fileName()));

    // An unnamed file gets a name only once it is complete, so a kill before
    // that leaves nothing; elsewhere a named one, which a later save removes.
    QByteArray tmp;
    int fd = -1;
    int err = WriteTemp(dir, prefix, mode, Bytes, true, fd, tmp);
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT || err == EPERM)
        err = WriteTemp(dir, prefix, mode, Bytes, false, fd, tmp);
    if (err != 0) return err;
    if (StillAsRead && !StillAsRead()) err = kFileChanged;
    if (err == 0 && ::rename(tmp.constData(), name.constData()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.constData());
    ::close(fd); // its data was flushed above: nothing left to report
    if (err != 0) return err;
    // The rename itself reaches the disk with the folder.
    const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return 0;
}

void RaiseSaveError(const QString& Path, const QString& Reason) {
    // In the key map saver's words, which were the first to need them.
    throw Exception(
        QCoreApplication::translate("KeyCfgSave", "无法保存键位配置文件 \"%1\"：%2。文件未被改动。")
            .arg(Path, Reason));
}

void WriteFileAtomic(const QString& Path, const QByteArray& Bytes) {
    if (const int err = ReplaceFileBytes(Path, Bytes))
        RaiseSaveError(Path, QString::fromLocal8Bit(std::strerror(err)));
}
