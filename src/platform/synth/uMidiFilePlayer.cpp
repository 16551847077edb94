/*
 * Reads MIDI files and plays them on a thread of its own. Load, LoadBytes and setSong stop the
 * player before they replace FSong; Play starts a thread that walks the song with a TSmfCursor and
 * hands each message to the callback when it is due. FStop, guarded by FLock, and FWake end its
 * sleep early, while FDone lets other threads ask without a lock.
 */
#include "platform/synth/uMidiFilePlayer.h"

#include "support/uMidiBytes.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any song; what a song holds is the file's size, so this bounds it.
constexpr qint64 kMaxFileBytes = 256 << 20;

QString Tr(const char* text) {
    return QCoreApplication::translate("MidiFilePlayer", text);
}

QString SystemReason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The file's bytes, read once without waiting on a pipe or a device; an
// error text when it is not a readable regular file of a sane size.
QString ReadBytes(const QString& path, QByteArray& bytes) {
    // O_NONBLOCK keeps the open itself from hanging on a pipe without a writer. The type and size
    // are then checked on the open descriptor, so the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SystemReason(errno);
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = SystemReason(errno);
    else if (!S_ISREG(st.st_mode))
        why = Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "不是普通文件"));
    else if (st.st_size > kMaxFileBytes)
        why = Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件太大"));
    if (why.isEmpty()) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        // A read may return less than asked or be interrupted, hence the loop. If the file shrank
        // since fstat, read gives 0 and the array is cut to what came.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = SystemReason(errno);
            if (n <= 0) break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    return why;
}

} // namespace

bool PlayerEventMessage(int Type, int Channel, int Param1, int Param2, std::uint32_t& Msg) {
    // The channel is ORed into the low four bits of the status, so one above 15 would change the
    // message type.
    if (Channel < 0 || Channel > 15) return false;
    const auto d = [](int v) { return std::uint32_t(v < 0 ? 0 : v > 127 ? 127 : v); };
    const std::uint32_t status = std::uint32_t(Type) | std::uint32_t(Channel);
    switch (Type) {
    case MIDI_NOTE_OFF:
    case MIDI_NOTE_ON:
    case MIDI_KEY_PRESSURE:
    case MIDI_CONTROL_CHANGE:
        Msg = status | d(Param1) << 8 | d(Param2) << 16;
        return true;
    case MIDI_PROGRAM_CHANGE:
    case MIDI_CHANNEL_PRESSURE:
        Msg = status | d(Param1) << 8;
        return true;
    case MIDI_PITCH_BEND: {
        const int bend = Param1 < 0 ? 0 : Param1 > 16383 ? 16383 : Param1;
        // The 14-bit value is split into two 7-bit halves, low one first: the centre, 8192,
        // becomes data bytes 0 and 64.
        Msg = status | std::uint32_t(bend & 0x7F) << 8 | std::uint32_t(bend >> 7) << 16;
        return true;
    }
    default:
        return false;
    }
}

TMidiFilePlayer::TMidiFilePlayer(TEvent Event, void* Context) : FEvent(Event), FContext(Context) {}

TMidiFilePlayer::~TMidiFilePlayer() {
    Stop();
}

QString TMidiFilePlayer::Read(const QString& Path, TSmfSong& Song, const std::atomic<bool>* Cancel) {
    QByteArray bytes;
    if (QString why = ReadBytes(Path, bytes); !why.isEmpty()) return why;
    return ParseSmf(std::move(bytes), Song, Cancel);
}

QString TMidiFilePlayer::Load(const QString& Path) {
    Stop();
    FSong.reset();
    auto song = std::make_shared<TSmfSong>();
    const QString why = Read(Path, *song);
    // FSong is set only on success, so after a failed load Play has nothing to play and returns
    // false.
    if (why.isEmpty()) FSong = std::move(song);
    return why;
}

QString TMidiFilePlayer::LoadBytes(const QByteArray& Bytes) {
    Stop();
    FSong.reset();
    auto song = std::make_shared<TSmfSong>();
    const QString why = ParseSmf(Bytes, *song);
    if (why.isEmpty()) FSong = std::move(song);
    return why;
}

void TMidiFilePlayer::setSong(std::shared_ptr<const TSmfSong> Song) {
    Stop();
    FSong = std::move(Song);
}

bool TMidiFilePlayer::Play() {
    // The old thread must be joined before FStop is cleared, or it could miss its stop; assigning
    // to a std::thread that is still joinable would also end the program.
    Stop();
    if (!FSong) return false;
    FStop = false;
    FDone.store(false, std::memory_order_release);
    // The thread holds its own reference to the song, because the cursor in Run keeps only a plain
    // reference to it.
    FThread = std::thread([this, song = FSong] { Run(song); });
    return true;
}

void TMidiFilePlayer::Run(std::shared_ptr<const TSmfSong> song) {
    TSmfCursor cursor(*song);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t ns = 0;
    std::uint32_t msg = 0;
    while (cursor.Next(ns, msg)) {
        {
            std::unique_lock lock(FLock);
            // Each deadline counts from the start, not from the previous event, so small delays do
            // not add up. A late event goes out at once, unless FStop is set. The lock is released
            // before the callback, so a slow callback does not hold it.
            if (FWake.wait_until(lock, start + std::chrono::nanoseconds(ns), [this] { return FStop; })) break;
        }
        FEvent(FContext, msg);
    }
    FDone.store(true, std::memory_order_release);
}

void TMidiFilePlayer::Stop() {
    {
        std::lock_guard lock(FLock);
        // Set under the lock, so the player cannot check FStop, find it false and then sleep
        // through the notification.
        FStop = true;
    }
    FWake.notify_all();
    // Joining waits out a callback in progress, so Stop must not be called from the callback
    // itself.
    if (FThread.joinable()) FThread.join();
    FDone.store(true, std::memory_order_release);
}

bool TMidiFilePlayer::Done() const {
    return FDone.load(std::memory_order_acquire);
}
