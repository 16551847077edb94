#include "app/uSettingsFile.h"

#include "support/uAtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

enum class TFileState { Absent, Usable, Damaged, Unreadable, TooLarge };

QString Problem(TFileState state, const QString& path) {
    const QString why = state == TFileState::TooLarge
                            ? QStringLiteral("larger than %1 bytes").arg(kMaxSettingsBytes)
                        : state == TFileState::Damaged ? QStringLiteral("damaged")
                                                       : QStringLiteral("cannot be read");
    return QStringLiteral("ignoring the settings file %1: %2").arg(path, why);
}

// Qt parses an INI file once and shares it between its QSettings objects,
// telling only the first of them of an error, and parses a section only when
// one of its keys is asked for. Every key is asked for here, so damage anywhere
// counts, and the last damaged file's size and time are kept, so a later look
// at the same unchanged file knows it too.
struct TBadFile {
    QString Path;
    qint64 Size = -1;
    QDateTime Time;
};

std::mutex& BadFileMutex() {
    static std::mutex m;
    return m;
}

TBadFile& BadFile() {
    static TBadFile bad;
    return bad;
}

TFileState ParseWhole(const QString& path, QVariantMap* values) {
    QSettings s(path, QSettings::IniFormat);
    const QStringList keys = s.allKeys();
    const QFileInfo info(path);
    {
        const std::lock_guard lock(BadFileMutex());
        TBadFile& bad = BadFile();
        if (s.status() == QSettings::FormatError) {
            bad = {path, info.size(), info.lastModified()};
            return TFileState::Damaged;
        }
        if (s.status() != QSettings::NoError) return TFileState::Unreadable;
        if (bad.Path == path && bad.Size == info.size() && bad.Time == info.lastModified())
            return TFileState::Damaged;
    }
    for (const QString& k : keys)
        values->insert(k, s.value(k));
    return TFileState::Usable;
}

// The file's values, judged whole, without waiting on anything but the read.
TFileState ReadWhole(const QString& path, QVariantMap* values) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? TFileState::Absent : TFileState::Unreadable;
    // A pipe or a device would stop the reader.
    if (!S_ISREG(st.st_mode) || ::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return TFileState::Unreadable;
    if (st.st_size > kMaxSettingsBytes) return TFileState::TooLarge;
    return ParseWhole(path, values);
}

// The file's bytes, at most kMaxSettingsBytes of them.
TFileState ReadBytes(const QString& path, QByteArray* bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TFileState::Absent : TFileState::Unreadable;
    TFileState state = TFileState::Usable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) state = TFileState::Unreadable;
    while (state == TFileState::Usable) {
        char buf[65536];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) state = TFileState::Unreadable;
        if (got <= 0) break;
        bytes->append(buf, got);
        if (bytes->size() > kMaxSettingsBytes) state = TFileState::TooLarge;
    }
    ::close(fd);
    return state;
}

// What was told on stderr since the file was last written: a trouble that
// comes back after a good save is told again.
std::mutex& ToldMutex() {
    static std::mutex m;
    return m;
}

QSet<QString>& Told() {
    static QSet<QString> told;
    return told;
}

void ForgetTold() {
    const std::lock_guard lock(ToldMutex());
    Told().clear();
}

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The lock that settings writers of ours take, beside the file. It is waited
// for only a moment.
class TFileLock {
public:
    explicit TFileLock(const QString& path) {
        FFd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0) return; // a folder that cannot take it cannot take the file either: told there
        for (int i = 0; i < 20; ++i) {
            if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) {
                FHeld = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FBusy = true;
    }
    ~TFileLock() {
        if (FFd >= 0) ::close(FFd);
    }
    bool Busy() const { return FBusy; }

private:
    int FFd = -1;
    bool FHeld = false;
    bool FBusy = false;
};

enum class TWriteResult { Written, Busy, Failed };

// Reads the file, changes it and replaces it whole, on the settings thread.
TWriteResult WriteNow(const QString& path, const QVariantMap& changes) {
    IgnoreFileSizeSignal();
    const auto fail = [&](const QString& why) {
        ReportSettings(QStringLiteral("cannot write the settings file %1: %2").arg(path, why));
        return TWriteResult::Failed;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return fail(QStringLiteral("no folder for it"));
    const TFileLock lock(path);
    if (lock.Busy()) {
        ReportSettings(
            QStringLiteral("the settings file %1 is locked by another program; trying again").arg(path));
        return TWriteResult::Busy;
    }
    QByteArray bytes;
    const TFileState state = ReadBytes(path, &bytes);
    if (state != TFileState::Usable) bytes.clear();
    // Qt's INI reading and writing, on a private copy of the bytes.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) return fail(scratch.errorString());
    QString copy = scratch.filePath(QStringLiteral("read.conf"));
    {
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
            return fail(f.errorString());
    }
    {
        QSettings s(copy, QSettings::IniFormat);
        s.allKeys();
        // Nothing of a damaged file is kept: it is written again with what is known.
        if (s.status() != QSettings::NoError) copy = scratch.filePath(QStringLiteral("new.conf"));
    }
    {
        QSettings s(copy, QSettings::IniFormat);
        for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
            if (i.value().isValid())
                s.setValue(i.key(), i.value());
            else
                s.remove(i.key());
        }
        s.sync();
        if (s.status() != QSettings::NoError) return fail(QStringLiteral("its new text cannot be written"));
    }
    QFile f(copy);
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
    if (const int err = ReplaceFileBytes(path, f.readAll())) return fail(Reason(err));
    ForgetTold();
    return TWriteResult::Written;
}

// The settings thread and what waits for it. The GUI thread holds the mutex
// only to hand changes over or to look at them, never across disk work.
class TSettingsWriter {
public:
    // The file is the one of the moment the changes are given.
    void Add(const QString& path, const TSettingsChanges& changes) {
        {
            const std::lock_guard lock(FMutex);
            for (const auto& [key, value] : changes) {
                FPending[path].insert(key, value);
                FUnwritten[path].insert(key, value);
            }
            if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        }
        FWake.notify_all();
    }
    void LayOver(const QString& path, QVariantMap& values) {
        const std::lock_guard lock(FMutex);
        const QVariantMap unwritten = FUnwritten.value(path);
        for (auto i = unwritten.cbegin(); i != unwritten.cend(); ++i) {
            if (i.value().isValid())
                values.insert(i.key(), i.value());
            else
                values.remove(i.key());
        }
    }
    bool Flush(int timeoutMs) {
        std::unique_lock lock(FMutex);
        return FDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return FPending.isEmpty() && !FBusy; });
    }

private:
    void Run() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return !FPending.isEmpty(); });
            const QString path = FPending.firstKey();
            const QVariantMap batch = FPending.take(path);
            FBusy = true;
            lock.unlock();
            const TWriteResult result = WriteNow(path, batch);
            lock.lock();
            FBusy = false;
            if (result == TWriteResult::Busy) {
                // Tried again with what came meanwhile laid over it, a second
                // later unless more comes first.
                QVariantMap& pending = FPending[path];
                for (auto i = batch.cbegin(); i != batch.cend(); ++i)
                    if (!pending.contains(i.key())) pending.insert(i.key(), i.value());
                FDone.notify_all();
                FWake.wait_for(lock, std::chrono::seconds(1));
                continue;
            }
            // Written, or given up and told: either way no longer laid over reads.
            QVariantMap& unwritten = FUnwritten[path];
            const QVariantMap pending = FPending.value(path);
            for (auto i = batch.cbegin(); i != batch.cend(); ++i)
                if (unwritten.contains(i.key()) && unwritten.value(i.key()) == i.value() &&
                    !pending.contains(i.key()))
                    unwritten.remove(i.key());
            if (unwritten.isEmpty()) FUnwritten.remove(path);
            FDone.notify_all();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    QMap<QString, QVariantMap> FPending;   // by file: handed over, not yet taken by the thread
    QMap<QString, QVariantMap> FUnwritten; // by file: handed over, not yet on the disk
    bool FBusy = false;                    // the thread is writing
    std::thread FThread;
};

// Never freed: the thread may still be at the disk when the program ends.
TSettingsWriter& Writer() {
    static auto* writer = new TSettingsWriter;
    return *writer;
}

} // namespace

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brindlet/brindlet.conf");
}

void ReportSettings(const QString& text) {
    const std::lock_guard lock(ToldMutex());
    if (Told().contains(text)) return;
    Told().insert(text);
    std::fprintf(stderr, "brindlet: %s\n", qPrintable(text));
}

QVariantMap ReadSettings() {
    const QString path = SettingsFilePath();
    QVariantMap values;
    const TFileState state = ReadWhole(path, &values);
    if (state != TFileState::Usable && state != TFileState::Absent) {
        values.clear();
        ReportSettings(Problem(state, path));
    }
    Writer().LayOver(path, values);
    return values;
}

void WriteSettings(const TSettingsChanges& changes) {
    Writer().Add(SettingsFilePath(), changes);
}

bool FlushSettings(int timeoutMs) {
    return Writer().Flush(timeoutMs);
}
