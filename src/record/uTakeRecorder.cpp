#include "record/uTakeRecorder.h"

#include "record/uSmfWriter.h"
#include "support/uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "brindlet-take 1 ";

QByteArray Line(const TTakeEvent& e) {
    return QByteArray::number(qint64(e.Ns)) + ' ' + QByteArray::number(e.Msg, 16) + '\n';
}

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The whole of bytes, or false with errno set.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

TTakeRecorder::TTakeRecorder(QString RecoveryPath) : FRecoveryPath(std::move(RecoveryPath)) {}

TTakeRecorder::~TTakeRecorder() {
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
}

std::int64_t TTakeRecorder::Now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TTakeRecorder::Tapped(std::uint32_t Msg) noexcept {
    if (FRecording) FRing.Push({Now() - FStartNs, Msg});
}

void TTakeRecorder::TappedReset() noexcept {
    if (FRecording) FRing.Push({Now() - FStartNs, kTakeReset});
}

void TTakeRecorder::Start() {
    if (FRecording) return;
    JoinWorker();
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
        FEvents.reserve(1 << 16);
        FRecoveryError.clear();
    }
    TTakeEvent drop;
    while (FRing.Pop(drop)) {
    }
    FStarted = QDateTime::currentDateTimeUtc();
    FStop = false;
    FWorkerDone.store(false, std::memory_order_release);
    FUnsaved.store(true);
    FLengthNs = 0;
    FStartNs = Now();
    FRecording = true;
    FWorker = std::thread([this] { Work(); });
}

void TTakeRecorder::Stop() {
    if (!FRecording) return;
    FRecording = false;
    FLengthNs = Now() - FStartNs;
    {
        std::lock_guard lock(FWakeLock);
        FStop = true;
    }
    FWake.notify_one();
}

void TTakeRecorder::JoinWorker() {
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
    return FEvents.size();
}

QString TTakeRecorder::RecoveryError() const {
    std::lock_guard lock(FLock);
    return FRecoveryError;
}

void TTakeRecorder::Work() {
    // The recovery file: begun anew, its folder made when it is not there yet.
    QDir().mkpath(QFileInfo(FRecoveryPath).absolutePath());
    const QByteArray name = QFile::encodeName(FRecoveryPath);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QByteArray pending = kMagic + FStarted.toString(Qt::ISODateWithMs).toUtf8() + '\n';
    auto fail = [&](int err) {
        std::lock_guard lock(FLock);
        FRecoveryError = FRecoveryPath + QStringLiteral(": ") + Reason(err);
    };
    if (fd < 0) fail(errno);

    std::uint8_t running = 0;
    auto lastFlush = std::chrono::steady_clock::now();
    bool stopping = false;
    while (true) {
        {
            std::unique_lock lock(FWakeLock);
            FWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return FStop; });
            stopping = FStop;
        }
        TTakeEvent e;
        while (FRing.Pop(e)) {
            // A message in running status gets the status it runs on.
            if (!(e.Msg & kTakeReset)) {
                const auto status = std::uint8_t(e.Msg & 0xFF);
                if (status < 0x80) {
                    if (!running) continue;
                    e.Msg = running | (e.Msg & 0xFF) << 8 | (e.Msg >> 8 & 0xFF) << 16;
                } else if (status < 0xF0) {
                    running = status;
                }
            }
            {
                std::lock_guard lock(FLock);
                FEvents.push_back(e);
            }
            pending += Line(e);
        }
        const auto now = std::chrono::steady_clock::now();
        if (fd >= 0 && !pending.isEmpty() &&
            (stopping || now - lastFlush >= std::chrono::milliseconds(FFlushMs))) {
            lastFlush = now;
            if (WriteAll(fd, pending) && ::fdatasync(fd) == 0) {
                pending.clear();
                std::lock_guard lock(FLock);
                FRecoveryError.clear();
            } else {
                // A full disk: the take stays in memory and the lines are tried again.
                fail(errno);
            }
        }
        if (stopping) break;
    }
    if (fd >= 0) ::close(fd);
    FWorkerDone.store(true, std::memory_order_release);
    if (OnFinished) OnFinished();
}

void TTakeRecorder::SaveAs(const QString& Path, std::function<void(const QString& Error)> Done) {
    JoinSaver();
    JoinWorker(); // done by now: saving is offered once the take is complete
    FSaving.store(true, std::memory_order_release);
    std::vector<TTakeEvent> events = Events();
    const std::int64_t length = FLengthNs;
    FSaver = std::thread([this, Path, events = std::move(events), length, Done = std::move(Done)] {
        QString error;
        try {
            WriteFileAtomic(Path, WriteSmf(events, length));
            ::unlink(QFile::encodeName(FRecoveryPath).constData());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (error.isEmpty()) FUnsaved.store(false, std::memory_order_release);
        FSaving.store(false, std::memory_order_release);
        if (Done) Done(error);
    });
}

void TTakeRecorder::Discard() {
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
    }
    FUnsaved.store(false);
    ::unlink(QFile::encodeName(FRecoveryPath).constData());
}

void TTakeRecorder::Adopt(std::vector<TTakeEvent> Events, std::int64_t LengthNs, const QDateTime& Started) {
    if (FRecording) Stop();
    JoinWorker();
    JoinSaver();
    {
        std::lock_guard lock(FLock);
        FEvents = std::move(Events);
    }
    FLengthNs = LengthNs;
    FStarted = Started;
    FUnsaved.store(true);
}

bool ReadTakeRecovery(const QString& Path, std::vector<TTakeEvent>& Events, std::int64_t& LengthNs,
                      QDateTime& Started) {
    Events.clear();
    LengthNs = 0;
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.read(256 << 20);
    const QList<QByteArray> lines = all.split('\n');
    if (lines.isEmpty() || !lines[0].startsWith(kMagic)) return false;
    Started =
        QDateTime::fromString(QString::fromUtf8(lines[0].mid(int(sizeof kMagic) - 1)), Qt::ISODateWithMs);
    // The last piece has no newline: a line cut short, or nothing.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        bool okNs = false, okMsg = false;
        if (parts.size() != 2) break;
        const qint64 ns = parts[0].toLongLong(&okNs);
        const uint msg = parts[1].toUInt(&okMsg, 16);
        if (!okNs || !okMsg || ns < 0) break;
        Events.push_back({ns, msg});
        LengthNs = std::max<std::int64_t>(LengthNs, ns);
    }
    return true;
}
