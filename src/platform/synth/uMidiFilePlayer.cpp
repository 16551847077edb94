#include "platform/synth/uMidiFilePlayer.h"

#include "platform/synth/uSynthLog.h"
#include "support/uMidiBytes.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFileBytes = 64 << 20; // far beyond any song

QString Tr(const char* text) {
    return QCoreApplication::translate("MidiFilePlayer", text);
}

// The file's bytes, read once without waiting on a pipe or a device; an
// error text when it is not a readable regular file of a sane size.
QString ReadBytes(const QString& path, QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        why = Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "不是普通文件"));
    else if (st.st_size > kMaxFileBytes)
        why = Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "文件太大"));
    if (why.isEmpty()) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = QString::fromLocal8Bit(std::strerror(errno));
            if (n <= 0) break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    return why;
}

int Ignore(void*, fluid_midi_event_t*) {
    return FLUID_OK;
}

} // namespace

struct TMidiFilePlayer::TFluid {
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;
    fluid_player_t* Player = nullptr;

    // systemTimer: the player keeps time on a thread of its own; otherwise it
    // moves on only as Synth renders.
    TFluid(bool systemTimer) {
        InstallSynthLog();
        Settings = new_fluid_settings();
        fluid_settings_setstr(Settings, "player.timing-source", systemTimer ? "system" : "sample");
        fluid_settings_setint(Settings, "player.reset-synth", 0);
        fluid_settings_setint(Settings, "synth.reverb.active", 0);
        fluid_settings_setint(Settings, "synth.chorus.active", 0);
        fluid_settings_setint(Settings, "synth.polyphony", 16);
        Synth = new_fluid_synth(Settings);
        if (Synth) Player = new_fluid_player(Synth);
    }
    ~TFluid() {
        if (Player) {
            fluid_player_stop(Player);
            fluid_player_join(Player);
            delete_fluid_player(Player);
        }
        if (Synth) delete_fluid_synth(Synth);
        delete_fluid_settings(Settings);
    }
};

bool PlayerEventMessage(int Type, int Channel, int Param1, int Param2, std::uint32_t& Msg) {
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

QString TMidiFilePlayer::Load(const QString& Path) {
    Stop();
    QByteArray bytes;
    if (QString why = ReadBytes(Path, bytes); !why.isEmpty()) return why;
    return LoadBytes(bytes);
}

QString TMidiFilePlayer::LoadBytes(const QByteArray& Bytes) {
    Stop();
    FBytes.clear();
    // FluidSynth reads the file when it starts to play it: once here, on a
    // player that moves on only as its silent synthesizer renders one block,
    // so what it says about a bad file is heard on this thread.
    TCaptureLog log;
    TFluid dry(false);
    if (!dry.Player) return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "无法创建 MIDI 文件播放器"));
    fluid_player_set_playback_callback(dry.Player, Ignore, nullptr);
    if (Bytes.isEmpty() ||
        fluid_player_add_mem(dry.Player, Bytes.constData(), std::size_t(Bytes.size())) != FLUID_OK ||
        fluid_player_play(dry.Player) != FLUID_OK)
        return Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "不是 MIDI 文件"));
    float left[64], right[64];
    fluid_synth_write_float(dry.Synth, 64, left, 0, 1, right, 0, 1);
    const bool bad = fluid_player_get_status(dry.Player) == FLUID_PLAYER_DONE &&
                     fluid_player_get_total_ticks(dry.Player) <= 0;
    const QString said = log.Take();
    if (bad) return said.isEmpty() ? Tr(QT_TRANSLATE_NOOP("MidiFilePlayer", "不是 MIDI 文件")) : said;
    FBytes = Bytes;
    return {};
}

bool TMidiFilePlayer::Play() {
    Stop();
    if (FBytes.isEmpty()) return false;
    FPlaying = std::make_unique<TFluid>(true);
    if (!FPlaying->Player) {
        FPlaying.reset();
        return false;
    }
    fluid_player_set_playback_callback(
        FPlaying->Player,
        [](void* data, fluid_midi_event_t* event) {
            auto* self = static_cast<TMidiFilePlayer*>(data);
            std::uint32_t msg = 0;
            if (PlayerEventMessage(fluid_midi_event_get_type(event), fluid_midi_event_get_channel(event),
                                   fluid_midi_event_get_type(event) == MIDI_PITCH_BEND
                                       ? fluid_midi_event_get_pitch(event)
                                       : fluid_midi_event_get_key(event),
                                   fluid_midi_event_get_value(event), msg))
                self->FEvent(self->FContext, msg);
            return FLUID_OK;
        },
        this);
    if (fluid_player_add_mem(FPlaying->Player, FBytes.constData(), std::size_t(FBytes.size())) != FLUID_OK ||
        fluid_player_play(FPlaying->Player) != FLUID_OK) {
        FPlaying.reset();
        return false;
    }
    return true;
}

void TMidiFilePlayer::Stop() {
    FPlaying.reset(); // stops the timer thread and waits for it
}

bool TMidiFilePlayer::Done() const {
    return !FPlaying || fluid_player_get_status(FPlaying->Player) == FLUID_PLAYER_DONE;
}
