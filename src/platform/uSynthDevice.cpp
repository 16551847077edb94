/*
 * Plays MIDI messages through FluidSynth and hands out one device at a time. OpenSynthDevice
 * builds the device under gLock: settings first, then the synth, the SoundFont and, unless Offline
 * is set, the first audio driver that opens. From then on messages go straight to the synth on the
 * caller's thread, while sound is pulled through Render, either by the driver's thread or by
 * SynthRender. The volume crosses between the two sides in one atomic, without the lock. A missing
 * font or driver does not fail the opening; messages captured meanwhile go into the text
 * SynthWarning returns.
 */
#include "platform/uSynthDevice.h"
#include <chrono>

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <fluidsynth.h>

#include <cstdarg>
// This header declares its thread-local handler outside its C linkage block.
extern "C" {
#include <alsa/error.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Device volume, left in the low half: kept across opens, like a device setting.
std::atomic<DWORD> gVolume{0xFFFFFFFFu};

std::mutex gLock; // settings, warnings and the open device; never the note path
TSynthSettings gSettings;
QString gFontWarning;
QString gAudioWarning;
QString gFontFile;
QString gDriverName;
class TSynthDevice;
TSynthDevice* gDevice = nullptr;

// FluidSynth's messages: collected while device 0 opens (they become the
// warning text), printed as FluidSynth would print them otherwise.
class TCaptureLog;
thread_local TCaptureLog* tCapture = nullptr;

void AddToCapture(const char* message);

// Running out of voices under fast playing warns at every note on: keep
// stderr, written on the note path, to a few lines a second.
bool LogLineAllowed() {
    static std::atomic<long long> second{0};
    static std::atomic<int> lines{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The first message of a new second restarts the count: a sixth line within one second is
    // dropped, and the next second allows five again.
    if (second.exchange(now) != now) lines = 0;
    return ++lines <= 5;
}

// Runs on whichever thread FluidSynth logs from. tCapture is thread-local, so a message from the
// audio thread is printed even while the opening thread is capturing.
void LogToUs(int level, const char* message, void*) {
    if (tCapture) {
        AddToCapture(message);
        return;
    }
    if (!LogLineAllowed()) return;
    const char* kind = level <= FLUID_ERR ? "error" : "warning";
    std::fprintf(stderr, "fluidsynth: %s: %s\n", kind, message);
}

// The log functions belong to the whole process, not to one synth, so a single installation serves
// later openings too. A null function silences its level.
void InstallLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, LogToUs, nullptr);
        fluid_set_log_function(FLUID_ERR, LogToUs, nullptr);
        fluid_set_log_function(FLUID_WARN, LogToUs, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

void AlsaToUs(const char*, int, const char*, int, const char* fmt, va_list args);

// Collects FluidSynth's messages and ALSA's (this thread's only) while alive.
class TCaptureLog {
public:
    // Captures nest: each keeps the one it replaces and the destructor puts that back, so they
    // must end in reverse order on the thread that made them, as locals do.
    TCaptureLog() : FOuter(tCapture), FOuterAlsa(snd_lib_error_set_local(AlsaToUs)) { tCapture = this; }
    ~TCaptureLog() {
        tCapture = FOuter;
        snd_lib_error_set_local(FOuterAlsa);
    }
    void Add(const QString& line) { FLines.append(line); }
    void AddAlsa(const QString& line) { FAlsa = line; }
    // What was said since the last Take; of ALSA's chatter only the last line,
    // which names the cause.
    QString Take() {
        // Messages "a" and "b" with a last ALSA line "c" give "a；b；ALSA: c". Both stores are then
        // emptied, so the next attempt's text starts from nothing.
        if (!FAlsa.isEmpty())
            FLines.append(QStringLiteral("ALSA: ") + FAlsa);
        QString s = FLines.join(QStringLiteral("；"));
        FLines.clear();
        FAlsa.clear();
        return s;
    }

private:
    TCaptureLog* FOuter;
    snd_local_error_handler_t FOuterAlsa;
    QStringList FLines;
    QString FAlsa;
};

void AddToCapture(const char* message) { tCapture->Add(QString::fromUtf8(message)); }

void AlsaToUs(const char*, int, const char*, int, const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof(text), fmt, args);
    if (tCapture)
        tCapture->AddAlsa(QString::fromLocal8Bit(text));
}

constexpr int kChannels = 16;

class TSynthDevice : public TMidiDevice {
public:
    TSynthDevice() = default;
    ~TSynthDevice() override {
        // Registered is set only after a successful open. A device that failed in Start is
        // destroyed while OpenSynthDevice still holds gLock, and locking again here would
        // deadlock.
        if (Registered) {
            std::lock_guard lock(gLock);
            gDevice = nullptr;
            gDriverName.clear();
        }
        // The driver's thread calls into the synth: stop it first.
        if (FDriver)
            delete_fluid_audio_driver(FDriver);
        if (FSynth)
            delete_fluid_synth(FSynth);
        if (FSettings)
            delete_fluid_settings(FSettings);
    }

    // Builds the synth from the settings; fills the two warnings. False only
    // when FluidSynth itself cannot be created.
    bool Start(const TSynthSettings& s, QString& fontWarning, QString& audioWarning);

    // The low four bits of the status pick the channel, the high four the message: 0x93 is a note
    // on for channel 3, counted from 0. FluidSynth's own results are dropped, so a note it refuses
    // still returns MMSYSERR_NOERROR.
    MMRESULT ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(FSynth, ch, d1);
            break;
        case 0x90:
            fluid_synth_noteon(FSynth, ch, d1, d2); // velocity 0 is a note off
            break;
        case 0xA0:
            fluid_synth_key_pressure(FSynth, ch, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(FSynth, ch, d1, d2);
            break;
        case 0xC0:
            fluid_synth_program_change(FSynth, ch, d1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(FSynth, ch, d1);
            break;
        case 0xE0:
            // Two 7-bit halves, the low one first: d1 = 0 and d2 = 64 give 64 * 128 = 8192, the
            // centre.
            fluid_synth_pitch_bend(FSynth, ch, d1 | d2 << 7);
            break;
        default:
            if (status == 0xFF)
                fluid_synth_system_reset(FSynth);
            break;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT SysEx(const std::uint8_t* data, DWORD length) override {
        // FluidSynth wants the message without its F0 and F7 frame: of the six bytes F0 7E 7F 09
        // 01 F7 it gets the middle four. With two bytes or fewer there is nothing between them to
        // send.
        if (length > 2)
            fluid_synth_sysex(FSynth, reinterpret_cast<const char*>(data + 1), int(length - 2), nullptr,
                              nullptr, nullptr, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override {
        for (int ch = 0; ch < kChannels; ++ch) {
            fluid_synth_cc(FSynth, ch, 64, 0);   // sustain off first, so nothing is held
            fluid_synth_cc(FSynth, ch, 121, 0);  // reset controllers
        }
        fluid_synth_all_sounds_off(FSynth, -1);
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetVolume(DWORD* volume) override {
        *volume = gVolume.load(std::memory_order_relaxed);
        return MMSYSERR_NOERROR;
    }
    MMRESULT SetVolume(DWORD volume) override {
        // One 32-bit store carries both sides, so Render never sees the left of one call with the
        // right of another. Relaxed order is enough, as no other data depends on it.
        gVolume.store(volume, std::memory_order_relaxed);
        return MMSYSERR_NOERROR;
    }
    bool CachesPatches() const override { return true; }

    bool HasDriver() const { return FDriver != nullptr; }
    bool Registered = false; // gDevice points here

    // Adds len frames of sound into zeroed buffers and applies the volume,
    // gliding from the last buffer's volume so a change does not click.
    void Render(int len, float* left, float* right) {
        float* fx[4] = {left, right, left, right}; // reverb and chorus mixed into the dry pair
        float* out[2] = {left, right};
        fluid_synth_process(FSynth, len, 4, fx, 2, out);
        const DWORD v = gVolume.load(std::memory_order_relaxed);
        // 0x8000FFFF means full volume on the left (1.0) and about half on the right. Going from
        // 1.0 to 0.5 over 512 frames, each frame lowers the gain by about 0.001, and the last one
        // reaches the target.
        const float toL = float(v & 0xFFFF) / 65535.0f;
        const float toR = float(v >> 16) / 65535.0f;
        const float stepL = (toL - FGainL) / float(len);
        const float stepR = (toR - FGainR) / float(len);
        float gl = FGainL, gr = FGainR;
        for (int i = 0; i < len; ++i) {
            gl += stepL;
            gr += stepR;
            left[i] *= gl;
            right[i] *= gr;
        }
        FGainL = toL;
        FGainR = toR;
    }

private:
    static int AudioCallback(void* data, int len, int, float*[], int nout, float* out[]) {
        if (nout >= 2)
            static_cast<TSynthDevice*>(data)->Render(len, out[0], out[1]);
        return FLUID_OK;
    }

    bool LoadFont(const TSynthSettings& s, QString& warning);
    void StartAudio(const TSynthSettings& s, QString& warning);

    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    fluid_audio_driver_t* FDriver = nullptr;
    // Touched by the rendering thread only.
    float FGainL = float(gVolume.load() & 0xFFFF) / 65535.0f;
    float FGainR = float(gVolume.load() >> 16) / 65535.0f;
};

QString Lines(const QStringList& items) {
    QString s;
    for (const QString& i : items)
        s += QStringLiteral("\n  ") + i;
    return s;
}

// A RIFF file of SoundFont 2 or DLS banks; FluidSynth's loaders complain
// loudly about anything else, so other files are turned away here.
bool LooksLikeSoundFont(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Bytes 0-3 are the RIFF tag, 4-7 a size that is not checked, 8-11 the kind of content. A WAV
    // file is RIFF too, but its "WAVE" there turns it away.
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") &&
           (head.mid(8) == "sfbk" || head.mid(8) == "DLS ");
}

QStringList FontFiles(const TSynthSettings& s) {
    QStringList files;
    if (!s.SoundFont.isEmpty())
        files.append(s.SoundFont);
    if (s.SearchSoundFonts)
        files.append(SoundFontCandidates());
    return files;
}

QString MissingFontText(const QStringList& tried, const QStringList& failed) {
    QString s = QStringLiteral("没有找到 General MIDI 音色库（SoundFont），所以没有声音。\n已查找：%1").arg(Lines(tried));
    if (!failed.isEmpty())
        s += QStringLiteral("\n无法读取：%1").arg(Lines(failed));
    return s + QStringLiteral("\n请安装 Debian 软件包 fluid-soundfont-gm（提供 FluidR3_GM.sf2），"
                              "或用选项 --soundfont 文件 或环境变量 BRINDLET_SOUNDFONT 指定一个 .sf2 文件。");
}

// Runs with gLock held by OpenSynthDevice, which is why it writes gFontFile and gDriverName
// without locking; the mutex is not recursive. On false, whatever was created stays in the members
// for the destructor to free.
bool TSynthDevice::Start(const TSynthSettings& s, QString& fontWarning, QString& audioWarning) {
    InstallLog();
    TCaptureLog log;
    FSettings = new_fluid_settings();
    if (!FSettings)
        return false;
    // The synth takes its sample rate when it is created, so these must be set before
    // new_fluid_synth.
    fluid_settings_setnum(FSettings, "synth.sample-rate", s.SampleRate);
    fluid_settings_setnum(FSettings, "synth.gain", s.Gain);
    fluid_settings_setstr(FSettings, "audio.sample-format", "float");
    FSynth = new_fluid_synth(FSettings);
    if (!FSynth)
        return false;
    gFontFile.clear();
    LoadFont(s, fontWarning);
    gDriverName.clear();
    if (!s.Offline)
        StartAudio(s, audioWarning);
    return true;
}

bool TSynthDevice::LoadFont(const TSynthSettings& s, QString& warning) {
    QStringList tried;
    QStringList failed;
    QStringList files = FontFiles(s);
    TCaptureLog log;
    for (const QString& file : files) {
        tried.append(file);
        const QFileInfo info(file);
        if (!info.isFile())
            continue;
        if (!LooksLikeSoundFont(file)) {
            failed.append(file + QStringLiteral("（不是 SoundFont 文件）"));
            continue;
        }
        if (fluid_synth_sfload(FSynth, QFile::encodeName(file).constData(), 1) != FLUID_FAILED) {
            gFontFile = info.canonicalFilePath();
            // The named file is absent and another one loaded: say so. If it exists but would not
            // load, it is in failed and the next branch reports it. A missing search path alone
            // gives no warning.
            if (!s.SoundFont.isEmpty() && file != s.SoundFont && !QFileInfo(s.SoundFont).isFile())
                warning = QStringLiteral("没有找到指定的音色库 %1，改用 %2。").arg(s.SoundFont, file);
            else if (!failed.isEmpty())
                warning = QStringLiteral("下列音色库无法读取，改用 %1：%2").arg(file, Lines(failed));
            return true;
        }
        const QString why = log.Take();
        failed.append(why.isEmpty() ? file : file + QStringLiteral("（") + why + QStringLiteral("）"));
    }
    warning = MissingFontText(tried, failed);
    return false;
}

void TSynthDevice::StartAudio(const TSynthSettings& s, QString& warning) {
    QStringList errors;
    TCaptureLog log;
    for (const QString& name : s.Drivers) {
        fluid_settings_setstr(FSettings, "audio.driver", name.toUtf8().constData());
        // The pulseaudio driver takes one period as its whole buffer and ignores
        // the count: give it one period as long as the others' whole buffer.
        const bool onePeriod = name == QLatin1String("pulseaudio");
        // With the default settings alsa gets 3 periods of 512 frames and pulseaudio one of 512 *
        // 3 = 1536: 32 ms at 48000 Hz either way.
        fluid_settings_setint(FSettings, "audio.period-size", onePeriod ? s.PeriodSize * s.Periods : s.PeriodSize);
        fluid_settings_setint(FSettings, "audio.periods", onePeriod ? 2 : s.Periods);
        // The driver's thread may call back before this returns, so FSynth must exist already and
        // the device must stay at this address.
        FDriver = new_fluid_audio_driver2(FSettings, AudioCallback, this);
        // Emptied after each try, so each error holds its own driver's messages. If a later driver
        // opens, the earlier errors are dropped and no warning is given.
        const QString why = log.Take();
        if (FDriver) {
            gDriverName = name;
            return;
        }
        errors.append(name + QStringLiteral("：") + (why.isEmpty() ? QStringLiteral("无法打开") : why));
    }
    if (errors.isEmpty())
        warning = QStringLiteral("没有设置音频驱动程序，所以没有声音。");
    else
        warning = QStringLiteral("无法打开声音输出，所以没有声音。\n已尝试的音频驱动程序：%1"
                                 "\n请检查声音服务器（PulseAudio 或 PipeWire）或声卡是否可用。")
                      .arg(Lines(errors));
}

// Both bounds are allowed. out changes only on success, so a refused option keeps the earlier
// setting; text such as "512x" or a number too big for int fails in toInt.
bool ParseInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

} // namespace

void SetSynthSettings(const TSynthSettings& settings) {
    std::lock_guard lock(gLock);
    gSettings = settings;
}

TSynthSettings SynthSettings() {
    std::lock_guard lock(gLock);
    return gSettings;
}

QStringList SoundFontCandidates() {
    QStringList files;
    const QString env = qEnvironmentVariable("BRINDLET_SOUNDFONT");
    if (!env.isEmpty())
        files.append(env);
    const QString dir = QStringLiteral("/usr/share/sounds/sf2/");
    for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"})
        files.append(dir + QLatin1String(name));
    return files;
}

// Options are written to settings as they are met: a later one overrides an earlier one, and those
// before a bad value stay applied when the error text is returned.
QString ParseSynthOptions(const QStringList& arguments, TSynthSettings& settings) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        static const QStringList kValued = {"--soundfont", "--audio-driver", "--audio-period",
                                            "--audio-periods", "--sample-rate", "--gain"};
        if (name == QLatin1String("--no-sound")) {
            settings.Offline = true;
            continue;
        }
        if (!kValued.contains(name))
            continue;
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("选项 %1 缺少取值").arg(name);
            // Steps over the value, whatever it looks like: in "--gain --no-sound" the second word
            // is taken as the gain, and is refused.
            value = arguments[++i];
        }
        const QString bad = QStringLiteral("选项 %1 的取值无效：%2").arg(name, value);
        if (name == QLatin1String("--soundfont")) {
            settings.SoundFont = value;
        } else if (name == QLatin1String("--audio-driver")) {
            // "alsa,,jack" gives two names; "," gives none and is refused. Names are not checked
            // here; an unknown one shows up only when StartAudio tries it.
            settings.Drivers = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (settings.Drivers.isEmpty())
                return bad;
        } else if (name == QLatin1String("--audio-period")) {
            if (!ParseInt(value, 16, 8192, settings.PeriodSize))
                return bad;
        } else if (name == QLatin1String("--audio-periods")) {
            if (!ParseInt(value, 2, 64, settings.Periods))
                return bad;
        } else if (name == QLatin1String("--sample-rate")) {
            if (!ParseInt(value, 8000, 192000, settings.SampleRate))
                return bad;
        } else if (name == QLatin1String("--gain")) {
            bool ok = false;
            const double g = value.toDouble(&ok);
            if (!ok || g < 0.0 || g > 10.0)
                return bad;
            settings.Gain = g;
        }
    }
    return {};
}

bool SynthRender(float* left, float* right, int frames) {
    // Held for the whole rendering, so the destructor, which takes it before freeing the synth,
    // cannot pull the device away midway.
    std::lock_guard lock(gLock);
    if (!gDevice || gDevice->HasDriver() || frames < 0)
        return false;
    constexpr int kChunk = 1024;
    // 2500 frames are rendered as 1024, 1024 and 452. Render reads the volume anew for each piece,
    // so a change glides over one piece.
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        std::fill_n(left + done, n, 0.0f);
        std::fill_n(right + done, n, 0.0f);
        gDevice->Render(n, left + done, right + done);
    }
    return true;
}

QString SynthSoundFontFile() {
    std::lock_guard lock(gLock);
    return gFontFile;
}

QString SynthAudioDriver() {
    std::lock_guard lock(gLock);
    return gDriverName;
}

TMidiPortInfo SynthPortInfo() {
    TMidiPortInfo info;
    info.Name = QStringLiteral("Brindlet GM 合成器 (FluidSynth)");
    info.Technology = MOD_SWSYNTH;
    info.Voices = 256;
    info.Notes = 256;
    info.ChannelMask = 0xFFFF;
    info.Support = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_CACHE;
    return info;
}

// The caller owns the device; gDevice only points to it until the destructor clears it. gLock is
// held throughout, so two openings at once cannot both find gDevice null.
std::unique_ptr<TMidiDevice> OpenSynthDevice(MMRESULT& result) {
    std::lock_guard lock(gLock);
    if (gDevice) {
        result = MMSYSERR_ALLOCATED;
        return nullptr;
    }
    auto device = std::make_unique<TSynthDevice>();
    QString fontWarning, audioWarning;
    if (!device->Start(gSettings, fontWarning, audioWarning)) {
        result = MMSYSERR_NOMEM;
        return nullptr;
    }
    gFontWarning = fontWarning;
    gAudioWarning = audioWarning;
    gDevice = device.get();
    device->Registered = true;
    result = MMSYSERR_NOERROR;
    return device;
}

// Warnings outlast the device: they stay after it closes, until the next successful open replaces
// them.
QString SynthWarning() {
    std::lock_guard lock(gLock);
    QString font = gFontWarning;
    if (!gDevice && font.isEmpty()) {
        // Not opened yet: say at least whether a SoundFont will be found.
        const QStringList files = FontFiles(gSettings);
        // Tests only that a file exists; one that will not load is reported after the opening.
        const bool any = std::any_of(files.begin(), files.end(),
                                     [](const QString& f) { return QFileInfo(f).isFile(); });
        if (!any)
            font = MissingFontText(files, {});
    }
    if (font.isEmpty())
        return gAudioWarning;
    if (gAudioWarning.isEmpty())
        return font;
    return font + QStringLiteral("\n\n") + gAudioWarning;
}
