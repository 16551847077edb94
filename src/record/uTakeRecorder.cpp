/*
 * Carries MIDI messages from the output's thread through a ring to a worker thread, which keeps
 * them in memory and appends them as text lines to a locked recovery file. Start snapshots the
 * output's state and launches the worker; Stop has it drain the ring, flush once more and leave
 * the locked descriptor in FLockFd. A saver thread turns the events into a MIDI file and removes
 * the recovery file once that worked. Start, Adopt and Discard join both threads first, because
 * these use members that FLock does not guard.
 */
#include "record/uTakeRecorder.h"

#include "record/uSmfWriter.h"
#include "record/uTakePaths.h"
#include "support/uAtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "brindlet-take 1 ";

// One line of the recovery file, time in decimal and message in hex: {1500000, 0x403C90} becomes
// "1500000 403c90". ReadTakeRecovery parses exactly this form.
QByteArray Line(const TTakeEvent& e) {
    return QByteArray::number(qint64(e.Ns)) + ' ' + QByteArray::number(e.Msg, 16) + '\n';
}

// The context must stay the same as in the QT_TRANSLATE_NOOP marks below, or the translations are
// not found.
QString Tr(const char* text) {
    return QCoreApplication::translate("TakeRecorder", text);
}

// Writes as much of bytes as the file takes; false with errno set when it
// stopped short. Written: how many bytes it took, also on failure.
bool WriteSome(int fd, const QByteArray& bytes, qsizetype& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is chosen here to give the caller a reason
            // to show.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

QString TakeReason(int Err) {
    switch (Err) {
    case ENOSPC:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "磁盘已满"));
    case EDQUOT:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "超出了磁盘配额"));
    case EFBIG:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "超出了文件大小的限制"));
    case EACCES:
    case EPERM:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "没有写入的权限"));
    case EROFS:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "文件系统是只读的"));
    case ENOENT:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "文件夹不存在"));
    case ENOTDIR:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "路径中有一项不是文件夹"));
    case EISDIR:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "这是一个文件夹"));
    case EIO:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "磁盘读写出错"));
    default:
        return Tr(QT_TRANSLATE_NOOP("TakeRecorder", "系统错误 %1（%2）"))
            .arg(Err)
            .arg(QString::fromLocal8Bit(std::strerror(Err)));
    }
}

TTakeRecorder::TTakeRecorder(QString RecoveryDir)
    : FRecoveryDir(std::move(RecoveryDir)), FSync([](int fd) { return ::fdatasync(fd); }) {}

// Both threads must be joined before the members go, since destroying a joinable std::thread ends
// the program.
TTakeRecorder::~TTakeRecorder() {
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
    ReleaseLock(); // an unsaved take's file stays, for the next start to offer
}

std::int64_t TTakeRecorder::Now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TTakeRecorder::Tapped(std::uint32_t Msg) noexcept {
    // The live state follows the messages even when no take runs, so that Start can snapshot it at
    // any moment.
    FLive.Apply(Msg);
    if (FKeep) FKeep->Push(Msg);
    if (FRecording) FRing.Push({Now() - FStartNs, Msg});
}

void TTakeRecorder::TappedReset() noexcept {
    FLive.Reset();
    if (FKeep) FKeep->Push(kTakeReset);
    if (FRecording) FRing.Push({Now() - FStartNs, kTakeReset});
}

// FLive is left alone, because the output never got this note off. The mask keeps the message
// clear of the mark bits: 0x403C80 is pushed as 0x04403C80.
void TTakeRecorder::Released(std::uint32_t NoteOff) noexcept {
    if (FKeep) FKeep->Push(kTakeRelease | (NoteOff & 0xFFFFFF));
    if (FRecording) FRing.Push({Now() - FStartNs, kTakeRelease | (NoteOff & 0xFFFFFF)});
}

void TTakeRecorder::setSustainMode(bool On) noexcept {
    if (On == FSustainMode) return;
    FSustainMode = On;
    if (FKeep) FKeep->Push(kTakeSustainMode | std::uint32_t(On));
    if (FRecording) FRing.Push({Now() - FStartNs, kTakeSustainMode | std::uint32_t(On)});
}

void TTakeRecorder::ReleaseLock() {
    // The exchange makes a second call harmless, and closing the descriptor drops the flock with
    // it. The saver's thread calls this too, hence the atomic.
    const int fd = FLockFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void TTakeRecorder::Start(std::int64_t ZeroNs) {
    if (FRecording) return;
    JoinWorker();
    JoinSaver();
    ReleaseLock();
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
        FEvents.reserve(1 << 16);
        FPlayed = 0;
        FRecoveryError.clear();
    }
    // Only the worker pops otherwise, and it is joined by now. Anything left over carries a time
    // relative to the previous take's start and must not enter this one.
    TTakeEvent drop;
    while (FRing.Pop(drop)) {
    }
    // The ring's loss counter runs on from take to take, so each take counts from this base.
    FLostBefore = FRing.Lost();
    FStarted = QDateTime::currentDateTimeUtc();
    FRecoveryPath = FRecoveryDir + QLatin1Char('/') + TakeRecoveryName(FStarted);
    FStop = false;
    FWorkerDone.store(false, std::memory_order_release);
    FUnsaved.store(true);
    FLengthNs = 0;
    FMeter = FNextMeter;
    // With a count-in the start lies ahead: if now is 10 s and ZeroNs is 12 s, a message at 11.9 s
    // is stamped -100 ms, which Work raises to 0.
    FStartNs = std::max(Now(), ZeroNs);
    // The take begins with the state the output is in; the file keeps it for the channels played.
    std::vector<TTakeEvent> first;
    for (int ch = 0; ch < 16; ++ch)
        for (std::uint32_t m : FLive.Messages(ch))
            first.push_back({0, kTakeState | m});
    first.push_back({0, kTakeSustainMode | std::uint32_t(FSustainMode)});
    FRecording = true;
    // The worker starts last, since it reads FStarted, FStartNs and FLostBefore without a lock.
    // The state goes in as an argument rather than through the ring, so it comes before every
    // played message.
    FWorker = std::thread([this, path = FRecoveryPath, first = std::move(first)] { Work(path, first); });
}

void TTakeRecorder::Stop() {
    if (!FRecording) return;
    // Cleared first so that nothing more is pushed; what is in the ring already is still drained
    // by the worker. A stop before time 0 gives length 0.
    FRecording = false;
    FLengthNs = std::max<std::int64_t>(Now() - FStartNs, 0);
    {
        // Set under the lock, or the worker could test FStop, miss the notify and sleep out its
        // wait.
        std::lock_guard lock(FWakeLock);
        FStop = true;
    }
    FWake.notify_one();
}

void TTakeRecorder::JoinWorker() {
    // False before the first take and after an earlier join, so callers may join without knowing
    // the state.
    if (FWorker.joinable()) FWorker.join();
}

void TTakeRecorder::JoinSaver() {
    if (FSaver.joinable()) FSaver.join();
}

std::int64_t TTakeRecorder::LengthNs() const {
    return FRecording ? Now() - FStartNs : FLengthNs;
}

std::vector<TTakeEvent> TTakeRecorder::Events() const {
    std::lock_guard lock(FLock);
    return FEvents;
}

std::size_t TTakeRecorder::Count() const {
    std::lock_guard lock(FLock);
    return FPlayed;
}

QString TTakeRecorder::RecoveryError() const {
    std::lock_guard lock(FLock);
    return FRecoveryError;
}

void TTakeRecorder::Work(QString path, const std::vector<TTakeEvent>& first) {
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // Holds the text not yet on disk, beginning with the header line. While the file cannot be
    // made or written it keeps growing, and a later flush writes it from where it stopped.
    QByteArray pending = kMagic + FStarted.toString(Qt::ISODateWithMs).toUtf8() + '\n';
    auto fail = [&](int err) {
        std::lock_guard lock(FLock);
        FRecoveryError = Tr(QT_TRANSLATE_NOOP("TakeRecorder", "录音的恢复文件 %1 写不进去：%2"))
                             .arg(QDir::toNativeSeparators(path), TakeReason(err));
    };
    // The file is made new under another name, locked, and only then given
    // its own, so no other instance ever finds it unlocked; tried again at
    // each flush while it cannot be made (a full disk at the start).
    auto open = [&] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The temporary name ends in ".new", so the "*.recovery" filter of FindRecoveredTakes
        // passes over it.
        const QByteArray made = name + ".new";
        fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail(errno);
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (::rename(made.constData(), name.constData()) != 0) {
            fail(errno);
            ::close(fd);
            ::unlink(made.constData());
            // Marks the file as not made, so the next flush calls open again.
            fd = -1;
        }
    };
    open();

    std::uint8_t running = 0;
    std::uint64_t lostSeen = FLostBefore;
    bool unsynced = false;
    auto lastFlush = std::chrono::steady_clock::now();
    bool stopping = false;
    // The lock covers only the vector and the count, so Events and Count on the GUI thread never
    // wait for the disk.
    auto take = [&](const TTakeEvent& e) {
        {
            std::lock_guard lock(FLock);
            FEvents.push_back(e);
            if (TakePlayed(e.Msg)) ++FPlayed;
        }
        pending += Line(e);
    };
    for (const TTakeEvent& e : first)
        take(e);
    while (true) {
        {
            std::unique_lock lock(FWakeLock);
            // Pushing to the ring wakes nobody, so the worker polls every 10 ms; only Stop cuts
            // the wait short.
            FWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return FStop; });
            // Read before the ring is drained: once it is true all pushes have happened, so the
            // drain below gets the last of them.
            stopping = FStop;
        }
        TTakeEvent e;
        while (FRing.Pop(e)) {
            // A message in running status gets the status it runs on.
            if (!TakeMarked(e.Msg)) {
                const auto status = std::uint8_t(e.Msg & 0xFF);
                if (status < 0x80) {
                    // Data bytes with no status before them cannot be completed and are dropped.
                    if (!running) continue;
                    // The bytes move up by one place: after a 0x90 status, 0x403C becomes
                    // 0x403C90, key 0x3C with velocity 0x40.
                    e.Msg = running | (e.Msg & 0xFF) << 8 | (e.Msg >> 8 & 0xFF) << 16;
                } else if (status < 0xF0) {
                    running = status;
                }
            }
            e.Ns = std::max<std::int64_t>(e.Ns, 0); // played before time 0 (the count-in's last moment)
            take(e);
        }
        // Messages lost since the last look: marked where the loss is noticed.
        if (const std::uint64_t lost = FRing.Lost(); lost != lostSeen) {
            // The count is capped at 24 bits so that it cannot spill into the mark bits.
            take({Now() - FStartNs,
                  kTakeLost | std::uint32_t(std::min<std::uint64_t>(lost - lostSeen, 0xFFFFFF))});
            lostSeen = lost;
        }
        const auto now = std::chrono::steady_clock::now();
        // Bytes written but not yet synced are reason enough for a flush, even with no new text.
        // Stopping flushes at once, whatever the period.
        if ((!pending.isEmpty() || unsynced) &&
            (stopping || now - lastFlush >= std::chrono::milliseconds(FFlushMs))) {
            // Set whether or not the attempt works, so a failing disk is tried once a period and
            // not on every 10 ms round.
            lastFlush = now;
            if (fd < 0) open();
            if (fd >= 0) {
                qsizetype written = 0;
                const bool whole = WriteSome(fd, pending, written);
                // Kept before other calls can change errno.
                const int err = errno;
                // What the disk took stays taken: the rest goes on from there next time.
                pending.remove(0, written);
                unsynced = unsynced || written > 0;
                if (!whole) {
                    fail(err);
                } else if (FSync(fd) != 0) {
                    fail(errno);
                } else {
                    unsynced = false;
                    // The error goes only after a full write and a sync, so RecoveryError stays
                    // set while the file lags behind the take.
                    std::lock_guard lock(FLock);
                    FRecoveryError.clear();
                }
            }
        }
        if (stopping) break;
    }
    // Count leaves out the starting state and the sustain marks, so a file holding only those is
    // removed.
    if (fd >= 0 && Count() == 0) {
        // Nothing played: nothing to keep.
        ::unlink(name.constData());
        ::close(fd);
        fd = -1;
    }
    // The descriptor is stored before the done flag is released, so whoever sees Finished also
    // finds the lock in place.
    FLockFd.store(fd);
    FWorkerDone.store(true, std::memory_order_release);
    // Runs on the worker itself, so the callback must not directly call a method that joins the
    // worker.
    if (OnFinished) OnFinished();
}

void TTakeRecorder::SaveAs(const QString& Path, std::function<void(const QString& Error)> Done) {
    JoinSaver();
    JoinWorker(); // done by now: saving is offered once the take is complete
    FSaving.store(true, std::memory_order_release);
    // The saver works on its own copy, while FTrackName and FMeter are read from the recorder on
    // the saver's thread and must not be changed during a save.
    std::vector<TTakeEvent> events = Events();
    const std::int64_t length = FLengthNs;
    FSaver = std::thread([this, Path, events = std::move(events), length, Done = std::move(Done)] {
        QString error;
        // An exception leaving a thread's function ends the program, so running out of memory is
        // turned into an error text.
        try {
            if (const int err = ReplaceFileBytes(Path, WriteSmf(events, length, FTrackName, FMeter));
                err != 0)
                error = Tr(QT_TRANSLATE_NOOP("TakeRecorder", "无法保存录音文件 %1：%2"))
                            .arg(QDir::toNativeSeparators(Path), TakeReason(err));
        } catch (const std::bad_alloc&) {
            error =
                Tr(QT_TRANSLATE_NOOP("TakeRecorder", "无法保存录音文件 %1：%2"))
                    .arg(QDir::toNativeSeparators(Path), Tr(QT_TRANSLATE_NOOP("TakeRecorder", "内存不足")));
        }
        // On failure the recovery file, its lock and the unsaved mark all stay, so saving can be
        // tried again.
        if (error.isEmpty()) {
            // Removed while still locked, so no other instance can pick the file up in between.
            if (!FRecoveryPath.isEmpty()) ::unlink(QFile::encodeName(FRecoveryPath).constData());
            ReleaseLock();
            FUnsaved.store(false, std::memory_order_release);
        }
        // Cleared before Done, which therefore sees Saving as false. Done runs on this thread and
        // must not directly call anything that joins the saver.
        FSaving.store(false, std::memory_order_release);
        if (Done) Done(error);
    });
}

void TTakeRecorder::Discard() {
    // The worker has to finish before the events are cleared, or it would go on adding to them and
    // to the file.
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
        FPlayed = 0;
    }
    FUnsaved.store(false);
    if (!FRecoveryPath.isEmpty()) ::unlink(QFile::encodeName(FRecoveryPath).constData());
    ReleaseLock();
}

void TTakeRecorder::Adopt(std::vector<TTakeEvent> Events, std::int64_t LengthNs, const QDateTime& Started,
                          const QString& Path, int LockFd) {
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
    // Closes the previous take's descriptor before the new one is stored; the previous recovery
    // file itself stays on disk.
    ReleaseLock();
    {
        std::lock_guard lock(FLock);
        FEvents = std::move(Events);
        FPlayed = std::size_t(std::count_if(FEvents.begin(), FEvents.end(),
                                            [](const TTakeEvent& e) { return TakePlayed(e.Msg); }));
    }
    FLengthNs = LengthNs;
    // The recovery file holds no tempo or meter, so an adopted take is saved with the defaults,
    // 120 beats a minute in 4/4.
    FMeter = TSmfMeter{};
    FStarted = Started;
    FRecoveryPath = Path;
    FLockFd.store(LockFd);
    FUnsaved.store(true);
}

bool ReadTakeRecovery(int Fd, std::vector<TTakeEvent>& Events, std::int64_t& LengthNs, QDateTime& Started) {
    Events.clear();
    LengthNs = 0;
    // Read a piece at a time: a long take's file need not be held whole.
    QByteArray buffer;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    bool first = true, broken = false;
    while (!broken) {
        const ssize_t n = ::read(Fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file does, and the events read so far are
        // kept.
        if (n <= 0) break;
        buffer.append(chunk.constData(), n);
        qsizetype from = 0;
        for (qsizetype nl; (nl = buffer.indexOf('\n', from)) >= 0; from = nl + 1) {
            // Points into buffer without copying, so buffer may be trimmed only after this loop.
            const QByteArray line = QByteArray::fromRawData(buffer.constData() + from, nl - from);
            if (first) {
                if (!line.startsWith(kMagic)) return false;
                // sizeof counts the terminating zero, so one less is the length of the prefix and
                // leaves just the date.
                Started = QDateTime::fromString(QString::fromUtf8(line.mid(qsizetype(sizeof kMagic) - 1)),
                                                Qt::ISODateWithMs);
                first = false;
                continue;
            }
            const qsizetype space = line.indexOf(' ');
            bool okNs = false, okMsg = false;
            const qint64 ns = space > 0 ? line.left(space).toLongLong(&okNs) : 0;
            const uint msg = space > 0 ? line.mid(space + 1).toUInt(&okMsg, 16) : 0;
            // Parsing ends at the first bad line; the events before it stay and the result is
            // still true.
            if (!okNs || !okMsg || ns < 0) {
                broken = true;
                break;
            }
            Events.push_back({ns, msg});
            LengthNs = std::max<std::int64_t>(LengthNs, ns);
        }
        // Whole lines are removed and a partial last line stays, to be completed by the next
        // chunk.
        buffer.remove(0, from);
        if (first && buffer.size() > 4096) return false; // no first line
    }
    // What follows the last newline is a line cut short, or nothing.
    return !first;
}

bool ReadTakeRecovery(const QString& Path, std::vector<TTakeEvent>& Events, std::int64_t& LengthNs,
                      QDateTime& Started) {
    // O_NONBLOCK keeps the open from hanging should the path be a FIFO.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Events.clear();
        LengthNs = 0;
        return false;
    }
    const bool ok = ReadTakeRecovery(fd, Events, LengthNs, Started);
    ::close(fd);
    return ok;
}

// Release leaves -1 in the source, so just one of the two objects closes the descriptor.
TRecoveredTake::TRecoveredTake(TRecoveredTake&& o) noexcept
    : Path(std::move(o.Path)), LockFd(o.Release()), Events(std::move(o.Events)), LengthNs(o.LengthNs),
      Started(std::move(o.Started)) {}

TRecoveredTake& TRecoveredTake::operator=(TRecoveredTake&& o) noexcept {
    // Without this test a self-assignment would close its own descriptor and lose the lock.
    if (this == &o) return *this;
    if (LockFd >= 0) ::close(LockFd);
    Path = std::move(o.Path);
    LockFd = o.Release();
    Events = std::move(o.Events);
    LengthNs = o.LengthNs;
    Started = std::move(o.Started);
    return *this;
}

TRecoveredTake::~TRecoveredTake() {
    if (LockFd >= 0) ::close(LockFd);
}

int TRecoveredTake::Notes() const {
    int n = 0;
    for (const TTakeEvent& e : Events)
        if (!TakeMarked(e.Msg) && (e.Msg & 0xF0) == 0x90 && (e.Msg >> 16 & 0x7F)) ++n;
    return n;
}

std::vector<TRecoveredTake> FindRecoveredTakes(const QString& Dir, const QString& OldPath) {
    QStringList paths;
    for (const QFileInfo& f :
         QDir(Dir).entryInfoList({QStringLiteral("*.recovery")}, QDir::Files | QDir::Hidden, QDir::Name))
        paths << f.filePath();
    if (QFileInfo(OldPath).isFile()) paths << OldPath;
    std::vector<TRecoveredTake> out;
    for (const QString& path : paths) {
        const QByteArray name = QFile::encodeName(path);
        // flock belongs to the open file, not to the process, so a take this same process holds is
        // refused below as well.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        // Held by an instance that is recording it or keeps it: not ours to offer.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        TRecoveredTake t;
        t.Path = path;
        // From here t owns the descriptor, and each continue below closes it and drops the lock. A
        // file that is no recovery file is skipped but left on disk.
        t.LockFd = fd;
        if (!ReadTakeRecovery(fd, t.Events, t.LengthNs, t.Started)) continue;
        if (std::none_of(t.Events.begin(), t.Events.end(),
                         [](const TTakeEvent& e) { return TakePlayed(e.Msg); })) {
            ::unlink(name.constData());
            continue;
        }
        out.push_back(std::move(t));
    }
    // Stable, so takes with equal starts keep the order they were listed in: by name, with OldPath
    // last.
    std::stable_sort(out.begin(), out.end(),
                     [](const TRecoveredTake& a, const TRecoveredTake& b) { return a.Started < b.Started; });
    return out;
}
