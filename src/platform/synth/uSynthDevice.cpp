#include "platform/synth/uSynthDevice.h"

#include "platform/synth/uFluidLib.h"
#include "platform/synth/uJackProbe.h"
#include "platform/synth/uSoundFonts.h"
#include "platform/synth/uSynthLog.h"
#include "platform/synth/uSynthOutputs.h"
#include "platform/synth/uSynthState.h"
#include "support/uMidiBytes.h"

#include <QCoreApplication>
#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// What an adaptive output is given: the targets kept so far, and a listener
// that keeps what settles for the next open too and tells the owner, under
// the engine's lock, so a listener that is removed is never called afterwards.
TLatencyMemory OutputLatencyMemory(const std::shared_ptr<TSynthState>& state) {
    TLatencyMemory m;
    {
        std::lock_guard lock(state->Lock);
        m.KeptMs = state->Latency.KeptMs;
    }
    m.Settled = [weak = std::weak_ptr<TSynthState>(state)](const QString& key, double ms) {
        const std::shared_ptr<TSynthState> state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->Lock);
        state->Latency.KeptMs[key] = ms;
        if (state->Latency.Settled) state->Latency.Settled(key, ms);
    };
    return m;
}

} // namespace

TSynthDevice::TSynthDevice(std::shared_ptr<TSynthState> state, bool offline)
    : FState(std::move(state)), FAudible(offline), FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      FGainL(float(FState->Volume.load() & 0xFFFF) / 65535.0f),
      FGainR(float(FState->Volume.load() >> 16) / 65535.0f) {}

TSynthDevice::~TSynthDevice() {
    // The output's thread renders, and the loader fills the synth: both
    // end before the synth goes.
    FOutput.reset();
    if (FLoader.joinable()) FLoader.join();
    if (FSynth) Fluid().delete_fluid_synth(FSynth);
    if (FSettings) Fluid().delete_fluid_settings(FSettings);
    if (FWakeFd >= 0) close(FWakeFd);
}

TMidiResult TSynthDevice::ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    // A note on that finds the queue full is dropped: see uMidiQueue.h.
    Send(std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16);
    return TMidiResult::Ok;
}

TMidiResult TSynthDevice::SysEx(const std::uint8_t* data, DWORD length) {
    if (length > 2 && FReady.load(std::memory_order_acquire))
        Fluid().fluid_synth_sysex(FSynth, reinterpret_cast<const char*>(data + 1), int(length - 2), nullptr,
                                  nullptr, nullptr, 0);
    return TMidiResult::Ok;
}

TMidiResult TSynthDevice::Reset() {
    Send(TMidiQueue::kReset);
    return TMidiResult::Ok;
}

TMidiResult TSynthDevice::GetVolume(DWORD* volume) {
    *volume = FState->Volume.load(std::memory_order_relaxed);
    return TMidiResult::Ok;
}

TMidiResult TSynthDevice::SetVolume(DWORD volume) {
    FState->Volume.store(volume, std::memory_order_relaxed);
    return TMidiResult::Ok;
}

fluid_synth_t* TSynthDevice::HoldAwake(int by) {
    if (FAwake.fetch_add(by) == 0 && by > 0) Send(0xFE); // active sensing: does nothing but wake the output
    return FReady.load(std::memory_order_acquire) ? FSynth : nullptr;
}

TAudioStatus TSynthDevice::Status() const {
    TAudioStatus status = FOutput ? FOutput->Status() : TAudioStatus{};
    status.SampleRate = FRate;
    return status;
}

bool TSynthDevice::WaitLoaded(int ms) {
    std::unique_lock lock(FLoadLock);
    return FLoadedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FLoadEnded; });
}

bool TSynthDevice::WaitOpened(int ms) {
    std::unique_lock lock(FLoadLock);
    return FLoadedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FOpenEnded; });
}

void TSynthDevice::Render(float* left, float* right, int frames) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    TConsumer consumer(FConsuming);
    if (!consumer.Owns) return;
    if (!FAudible.load(std::memory_order_relaxed)) FAudible.store(true, std::memory_order_relaxed);
    if (!FReady.load(std::memory_order_acquire)) {
        TakeWhileLoading(); // the loader holds the synth
        return;
    }
    FDiscarding = false;
    if (FPendingCount) {
        for (int i = 0; i < FPendingCount; ++i)
            Apply(FPending[i]);
        FPendingCount = 0;
    }
    const bool overflow = FQueue.TakeOverflow();
    std::uint32_t m;
    bool any = false;
    while (FQueue.Pop(m)) {
        Apply(m);
        any = true;
    }
    if (overflow) LetAllGo();
    // Nothing sounded before this block: a volume changed meanwhile has no
    // sound to glide on, and gliding would start the new note at the old one.
    const bool wasQuiet = FQuietFrames >= FIdleAfterFrames;
    if (any || FAwake.load(std::memory_order_relaxed)) FQuietFrames = 0;
    if (FQuietFrames < FIdleAfterFrames) {
        float* fx[4] = {left, right, left, right}; // reverb and chorus mixed into the dry pair
        float* out[2] = {left, right};
        Fluid().fluid_synth_process(FSynth, frames, 4, fx, 2, out);
        if (Fluid().fluid_synth_get_active_voice_count(FSynth) > 0)
            FQuietFrames = 0;
        else
            FQuietFrames += frames;
    }
    ApplyVolume(left, right, frames, wasQuiet);
}

void TSynthDevice::Discard() {
    TConsumer consumer(FConsuming);
    if (!consumer.Owns) return;
    if (FAudible.load(std::memory_order_relaxed)) FAudible.store(false, std::memory_order_relaxed);
    if (!FReady.load(std::memory_order_acquire)) {
        TakeWhileLoading();
        return;
    }
    // What sounded when the output went must not go on when it comes back.
    if (!FDiscarding) {
        FDiscarding = true;
        Fluid().fluid_synth_all_sounds_off(FSynth, -1);
        FQuietFrames = FIdleAfterFrames; // nor the effects' tail
    }
    const bool overflow = FQueue.TakeOverflow();
    std::uint32_t m;
    while (FQueue.Pop(m))
        if (!TMidiQueue::IsNoteOn(m)) Apply(m);
    if (overflow) LetAllGo();
}

bool TSynthDevice::TrySleep() {
    if (FQuietFrames < FIdleAfterFrames || FWakeFd < 0) return false;
    // Against Send: one of the two sees the other's write.
    FSleeping.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (FQueue.Empty()) return true;
    FSleeping.store(false, std::memory_order_relaxed);
    return false;
}

bool TSynthDevice::TakeSlowRender() {
    const bool slow = FSlow;
    FSlow = false;
    return slow;
}

void TSynthDevice::Send(std::uint32_t m) {
    // Nothing plays yet (the output is still opening, or its server has
    // gone): a note now would sound late or never end well, so it is
    // dropped; the rest waits for the output.
    if (!FAudible.load(std::memory_order_relaxed) && TMidiQueue::IsNoteOn(m)) return;
    FQueue.Push(m);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (FSleeping.load(std::memory_order_relaxed) && FSleeping.exchange(false)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(FWakeFd, &one, sizeof one);
    }
}

void TSynthDevice::Apply(std::uint32_t m) {
    if (m & TMidiQueue::kReset) {
        for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch) {
            Fluid().fluid_synth_cc(FSynth, ch, CC_SUSTAIN, 0); // sustain off first, so nothing is held
            Fluid().fluid_synth_cc(FSynth, ch, CC_RESET_CONTROLLERS, 0);
        }
        Fluid().fluid_synth_all_sounds_off(FSynth, -1);
        return;
    }
    const int status = int(m & 0xFF), d1 = int(m >> 8 & 0x7F), d2 = int(m >> 16 & 0x7F);
    const int ch = MidiChannel(std::uint8_t(status));
    switch (MidiKind(std::uint8_t(status))) {
    case MIDI_NOTE_OFF:
        Fluid().fluid_synth_noteoff(FSynth, ch, d1);
        break;
    case MIDI_NOTE_ON:
        Fluid().fluid_synth_noteon(FSynth, ch, d1, d2); // velocity 0 is a note off
        break;
    case MIDI_KEY_PRESSURE:
        Fluid().fluid_synth_key_pressure(FSynth, ch, d1, d2);
        break;
    case MIDI_CONTROL_CHANGE:
        Fluid().fluid_synth_cc(FSynth, ch, d1, d2);
        break;
    case MIDI_PROGRAM_CHANGE:
        // The instrument's samples are read now, the first time it is used.
        Fluid().fluid_synth_program_change(FSynth, ch, d1);
        FSlow = true;
        break;
    case MIDI_CHANNEL_PRESSURE:
        Fluid().fluid_synth_channel_pressure(FSynth, ch, d1);
        break;
    case MIDI_PITCH_BEND:
        Fluid().fluid_synth_pitch_bend(FSynth, ch, d1 | d2 << 7);
        break;
    default:
        if (status == MIDI_SYSTEM_RESET) Fluid().fluid_synth_system_reset(FSynth);
        break;
    }
}

void TSynthDevice::LetAllGo() {
    for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
        Fluid().fluid_synth_cc(FSynth, ch, CC_SUSTAIN, 0);
    Fluid().fluid_synth_all_notes_off(FSynth, -1);
}

void TSynthDevice::TakeWhileLoading() {
    std::uint32_t m;
    while (FQueue.Pop(m)) {
        const std::uint32_t kind = m & 0xF0;
        if ((kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON) && !(m & TMidiQueue::kReset)) continue;
        if (FPendingCount < kPending) FPending[FPendingCount++] = m;
    }
    FQueue.TakeOverflow(); // no note sounds yet, so none can stay held
}

void TSynthDevice::ApplyVolume(float* left, float* right, int len, bool jump) {
    const DWORD v = FState->Volume.load(std::memory_order_relaxed);
    const float toL = float(v & 0xFFFF) / 65535.0f;
    const float toR = float(v >> 16) / 65535.0f;
    if (jump) {
        FGainL = toL;
        FGainR = toR;
    }
    if (len <= 0) return;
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

bool TSynthDevice::StartOffline(const TSynthSettings& settings) {
    TSynthSettings s = settings;
    if (!Build(s)) return false;
    Load(s);
    {
        std::lock_guard lock(FLoadLock);
        FOpenEnded = true;
    }
    return true;
}

void TSynthDevice::StartInBackground(std::shared_ptr<TSynthDevice> self, const TSynthSettings& s) {
    TSynthDevice* d = self.get();
    std::thread([d, self = std::move(self), s]() mutable {
        d->Open(std::move(s));
        self.reset(); // the last owner, when the device was closed meanwhile
    }).detach();
}

void TSynthDevice::Open(TSynthSettings s) {
    QString warning;
    if (!Build(s))
        warning = QCoreApplication::translate("SynthDevice", "无法创建合成器，所以没有声音。");
    else {
        FLoader = std::thread([this, s] { Load(s); });
        if (!FAbandoned.load(std::memory_order_acquire)) StartAudio(s, warning);
    }
    std::function<void()> listener;
    {
        std::lock_guard lock(FState->Lock);
        if (FState->Device.get() == this && !warning.isEmpty()) {
            FState->AudioWarning = warning;
            listener = FState->WarningListener;
        }
    }
    if (listener) listener(); // before the open counts as ended, so a waiter sees it told
    {
        std::lock_guard lock(FLoadLock);
        FOpenEnded = true;
    }
    FLoadedCv.notify_all();
}

bool TSynthDevice::Build(TSynthSettings& s) {
    // JACK plays at its server's rate, so the synthesizer renders at that rate.
    if (!s.Offline && !s.Drivers.isEmpty() && s.Drivers.first() == QLatin1String("jack")) {
        QString why;
        if (const int rate = JackServerRate(why)) s.SampleRate = rate;
    }
    FRate = s.SampleRate;
    if (!FluidLib()) return false; // loaded here, off the GUI thread, at the first open
    InstallSynthLog();
    TCaptureLog log;
    FSettings = Fluid().new_fluid_settings();
    if (!FSettings) return false;
    Fluid().fluid_settings_setnum(FSettings, "synth.sample-rate", s.SampleRate);
    Fluid().fluid_settings_setnum(FSettings, "synth.gain", s.Gain);
    Fluid().fluid_settings_setint(FSettings, "synth.dynamic-sample-loading", 1);
    FSynth = Fluid().new_fluid_synth(FSettings);
    if (!FSynth) return false;
    // Reverb and release tails end well within this. Nothing has sounded yet,
    // so there is no tail to wait for: an idle piano sleeps from the start.
    FIdleAfterFrames = 3L * s.SampleRate;
    FQuietFrames = FIdleAfterFrames;
    return true;
}

void TSynthDevice::SetOutput(std::unique_ptr<TAudioOutput> out) {
    std::lock_guard lock(FState->Lock);
    FOutput = std::move(out);
}

void TSynthDevice::Load(const TSynthSettings& s) {
    QString warning;
    const QString file =
        LoadSoundFont(FSynth, s.SoundFont, SoundFontFiles(s.SoundFont, s.SearchSoundFonts), warning);
    std::function<void()> listener;
    {
        std::lock_guard lock(FState->Lock);
        FState->FontFile = file;
        if (warning != FState->FontWarning) {
            FState->FontWarning = warning;
            listener = FState->WarningListener;
        }
    }
    FReady.store(true, std::memory_order_release);
    if (listener) listener(); // before the load counts as ended, so a waiter sees it told
    {
        std::lock_guard lock(FLoadLock);
        FLoadEnded = true;
    }
    FLoadedCv.notify_all();
}

void TSynthDevice::StartAudio(const TSynthSettings& s, QString& warning) {
    QStringList errors;
    std::unique_ptr<TAudioOutput> waiting; // our stream or node, still trying to reach a server
    if (OpenDriver(s, s.Drivers, errors, waiting)) return;
    // The drivers asked for are all missing (a JACK server that does not run):
    // the default ones play instead, and the user is told once.
    QStringList fallback;
    for (const QString& name : TSynthSettings().Drivers)
        if (!s.Drivers.contains(name)) fallback.append(name);
    if (!waiting && !errors.isEmpty() && OpenDriver(s, fallback, errors, waiting)) {
        std::lock_guard lock(FState->Lock);
        warning = QCoreApplication::translate("SynthDevice", "无法使用所选的音频驱动程序，已改用 %1。\n%2")
                      .arg(FOutput->Status().Driver, IndentedLines(errors));
        return;
    }
    SetOutput(std::move(waiting));
    if (errors.isEmpty())
        warning = QCoreApplication::translate("SynthDevice", "没有设置音频驱动程序，所以没有声音。");
    else
        warning = QCoreApplication::translate("SynthDevice",
                                              "无法打开声音输出，所以没有声音。\n已尝试的音频驱动程序：%1"
                                              "\n请检查声音服务器（PulseAudio 或 PipeWire）或声卡是否可用。")
                      .arg(IndentedLines(errors));
}

bool TSynthDevice::OpenDriver(const TSynthSettings& s, const QStringList& drivers, QStringList& errors,
                              std::unique_ptr<TAudioOutput>& waiting) {
    TOutputRequest request;
    request.SampleRate = s.SampleRate;
    request.PeriodSize = s.PeriodSize;
    request.Periods = s.Periods;
    request.FixedLatencyMs = s.LatencyMs;
    request.Verbose = s.Verbose;
    request.Realtime = s.Realtime;
    request.Latency = [state = FState] { return OutputLatencyMemory(state); };
    for (const QString& name : drivers) {
        if (FAbandoned.load(std::memory_order_acquire)) return false;
        QString why;
        auto out = OpenOutput(name, *this, request, drivers, why);
        if (out && out->Status().Connected) {
            SetOutput(std::move(out));
            return true;
        }
        if (out && !waiting) waiting = std::move(out);
        errors.append(name + QStringLiteral("：") +
                      (why.isEmpty() ? QCoreApplication::translate("SynthDevice", "无法打开") : why));
    }
    return false;
}
