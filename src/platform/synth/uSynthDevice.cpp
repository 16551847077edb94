#include "platform/synth/uSynthDevice.h"
#include "platform/synth/uFluidLib.h"
#include "support/uMidiBytes.h"
#include <QCoreApplication>

#include "platform/base/uMidiQueue.h"
#include "platform/synth/uJackProbe.h"
#include "platform/synth/uSynthLog.h"
#include "platform/synth/uSynthOutputs.h"
#include "platform/synth/uSynthStatus.h"

#include <fluidsynth.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
class TSynthDevice;
} // namespace

// What an engine keeps, shared with the device it opened: an opening still
// under way when the engine goes reports into it, to no one.
struct TSynthState {
    // Device volume, left in the low half: kept across opens, like a device setting.
    std::atomic<DWORD> Volume{0xFFFFFFFFu};
    std::atomic<TMidiRepeater*> Repeater{nullptr};
    mutable std::mutex Lock; // settings, warnings and the open device; never the note path
    TSynthSettings Settings;
    QString FontWarning;
    QString AudioWarning;
    QString FontFile;
    std::function<void()> WarningListener;
    TLatencyMemory Latency;
    std::shared_ptr<TSynthDevice> Device;
};

namespace {

// Closing waits this long for an output that is still being opened; one that
// hangs longer (a sound server that does not answer) is let go in the
// background, and the device goes with it.
constexpr int kCloseWaitMs = 200;

class TSynthDevice : public TMidiDevice, public TAudioSource {
public:
    TSynthDevice(std::shared_ptr<TSynthState> state, bool offline)
        : FState(std::move(state)), FAudible(offline) {}
    ~TSynthDevice() override {
        // The output's thread renders, and the loader fills the synth: both
        // end before the synth goes.
        FOutput.reset();
        if (FLoader.joinable()) FLoader.join();
        if (FSynth) Fluid().delete_fluid_synth(FSynth);
        if (FSettings) Fluid().delete_fluid_settings(FSettings);
        if (FWakeFd >= 0) close(FWakeFd);
    }

    // Builds the synth and loads the SoundFont before it returns (offline:
    // the owner renders right away). False when FluidSynth cannot be created.
    bool StartOffline(const TSynthSettings& s);
    // Builds the synth, starts the SoundFont's loading and opens the audio
    // output on a thread of its own, which holds self until it is done: a
    // server that does not answer delays the sound, never the caller. What
    // the note path sends meanwhile waits in the queue, notes excepted.
    static void StartInBackground(std::shared_ptr<TSynthDevice> self, const TSynthSettings& s);
    // Closed by its owner: an opening still under way opens nothing more.
    void Abandon() { FAbandoned.store(true, std::memory_order_release); }

    TMidiResult ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        // A note on that finds the queue full is dropped: see uMidiQueue.h.
        Send(std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16);
        return TMidiResult::Ok;
    }

    // Rare and never on the note path: straight into FluidSynth, which takes
    // its own lock.
    TMidiResult SysEx(const std::uint8_t* data, DWORD length) override {
        if (length > 2 && FReady.load(std::memory_order_acquire))
            Fluid().fluid_synth_sysex(FSynth, reinterpret_cast<const char*>(data + 1), int(length - 2),
                                      nullptr, nullptr, nullptr, 0);
        return TMidiResult::Ok;
    }

    TMidiResult Reset() override {
        Send(TMidiQueue::kReset);
        return TMidiResult::Ok;
    }

    TMidiResult GetVolume(DWORD* volume) override {
        *volume = FState->Volume.load(std::memory_order_relaxed);
        return TMidiResult::Ok;
    }
    TMidiResult SetVolume(DWORD volume) override {
        FState->Volume.store(volume, std::memory_order_relaxed);
        return TMidiResult::Ok;
    }
    bool CachesPatches() const override { return true; }
    // SynthSampleClock: the synth, kept rendering (and woken) while held.
    fluid_synth_t* HoldAwake(int by) {
        if (FAwake.fetch_add(by) == 0 && by > 0)
            Send(0xFE); // active sensing: does nothing but wake the output
        return FReady.load(std::memory_order_acquire) ? FSynth : nullptr;
    }

    // FState->Lock held: the output is installed under it.
    bool HasOutput() const { return FOutput != nullptr; }
    TAudioStatus Status() const {
        TAudioStatus status = FOutput ? FOutput->Status() : TAudioStatus{};
        status.SampleRate = FRate;
        return status;
    }
    bool WaitLoaded(int ms) {
        std::unique_lock lock(FLoadLock);
        return FLoadedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FLoadEnded; });
    }
    bool WaitOpened(int ms) {
        std::unique_lock lock(FLoadLock);
        return FLoadedCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FOpenEnded; });
    }
    bool Audible() const { return FAudible.load(std::memory_order_relaxed); }

    void Render(float* left, float* right, int frames) override {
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

    void Discard() override {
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

    bool TrySleep() override {
        if (FQuietFrames < FIdleAfterFrames || FWakeFd < 0) return false;
        // Against Send: one of the two sees the other's write.
        FSleeping.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (FQueue.Empty()) return true;
        FSleeping.store(false, std::memory_order_relaxed);
        return false;
    }
    int WakeFd() const override { return FWakeFd; }

    bool TakeSlowRender() override {
        const bool slow = FSlow;
        FSlow = false;
        return slow;
    }

private:
    // One thread at a time takes from the queue and plays the synth: an output
    // that still waits for its server (discarding) may overlap for a moment
    // with the one that replaced it. The other one writes silence.
    struct TConsumer {
        explicit TConsumer(std::atomic_flag& f) : Flag(f), Owns(!f.test_and_set(std::memory_order_acquire)) {}
        ~TConsumer() {
            if (Owns) Flag.clear(std::memory_order_release);
        }
        std::atomic_flag& Flag;
        const bool Owns;
    };

    void Send(std::uint32_t m) {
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

    void Apply(std::uint32_t m) {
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

    // After a lost message: nothing may stay held.
    void LetAllGo() {
        for (int ch = 0; ch < MIDI_CHANNEL_COUNT; ++ch)
            Fluid().fluid_synth_cc(FSynth, ch, CC_SUSTAIN, 0);
        Fluid().fluid_synth_all_notes_off(FSynth, -1);
    }

    // While the SoundFont loads: notes are dropped (they would sound late), the
    // rest is kept for when the synth is free.
    void TakeWhileLoading() {
        std::uint32_t m;
        while (FQueue.Pop(m)) {
            const std::uint32_t kind = m & 0xF0;
            if ((kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON) && !(m & TMidiQueue::kReset)) continue;
            if (FPendingCount < kPending) FPending[FPendingCount++] = m;
        }
        FQueue.TakeOverflow(); // no note sounds yet, so none can stay held
    }

    // Scales by the device volume, gliding from the last block's volume so a
    // change does not click.
    void ApplyVolume(float* left, float* right, int len, bool jump) {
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

    bool Build(TSynthSettings& s);
    void Open(TSynthSettings s);
    void Load(const TSynthSettings& s);
    void SetOutput(std::unique_ptr<TAudioOutput> out);
    void StartAudio(const TSynthSettings& s, QString& warning);
    // The first of drivers that opens becomes the output; our stream that
    // still waits for its server is kept in waiting.
    bool OpenDriver(const TSynthSettings& s, const QStringList& drivers, QStringList& errors,
                    std::unique_ptr<TAudioOutput>& waiting);

    const std::shared_ptr<TSynthState> FState;
    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    std::unique_ptr<TAudioOutput> FOutput;
    TMidiQueue FQueue;
    std::thread FLoader;
    std::mutex FLoadLock;
    std::condition_variable FLoadedCv;
    bool FLoadEnded = false;
    bool FOpenEnded = false;
    std::atomic<bool> FAbandoned{false};
    std::atomic<bool> FReady{false}; // the synth is free for the renderer
    std::atomic<bool> FAudible;      // an output renders: notes are taken
    std::atomic_flag FConsuming = ATOMIC_FLAG_INIT;
    int FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> FSleeping{false}; // the output waits for WakeFd
    std::atomic<int> FAwake{0};         // SynthSampleClock's holders
    // Touched by the consumer only.
    static constexpr int kPending = 256;
    std::uint32_t FPending[kPending];
    int FPendingCount = 0;
    bool FSlow = false;
    bool FDiscarding = false;
    long FQuietFrames = 0;
    long FIdleAfterFrames = 0;
    int FRate = 0;
    float FGainL = float(FState->Volume.load() & 0xFFFF) / 65535.0f;
    float FGainR = float(FState->Volume.load() >> 16) / 65535.0f;
};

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

// What the device table holds: closing it lets the device go, at once when
// its opening has ended, else when it ends. What the device accepts is
// repeated to the engine's repeater, if it has one.
class TSynthHandle : public TMidiDevice {
public:
    TSynthHandle(std::shared_ptr<TSynthState> state, std::shared_ptr<TSynthDevice> device)
        : FState(std::move(state)), FDevice(std::move(device)) {}
    ~TSynthHandle() override {
        {
            std::lock_guard lock(FState->Lock);
            if (FState->Device == FDevice) FState->Device.reset();
        }
        FDevice->Abandon();
        FDevice->WaitOpened(kCloseWaitMs);
    }
    TMidiResult ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        const TMidiResult r = FDevice->ShortMsg(status, d1, d2);
        if (r == TMidiResult::Ok)
            if (TMidiRepeater* p = FState->Repeater.load(std::memory_order_acquire))
                p->Repeat(std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16);
        return r;
    }
    TMidiResult SysEx(const std::uint8_t* data, DWORD length) override {
        return FDevice->SysEx(data, length);
    }
    TMidiResult Reset() override {
        const TMidiResult r = FDevice->Reset();
        if (r == TMidiResult::Ok)
            if (TMidiRepeater* p = FState->Repeater.load(std::memory_order_acquire))
                p->Repeat(TMidiQueue::kReset);
        return r;
    }
    TMidiResult GetVolume(DWORD* volume) override { return FDevice->GetVolume(volume); }
    TMidiResult SetVolume(DWORD volume) override { return FDevice->SetVolume(volume); }
    bool CachesPatches() const override { return true; }

private:
    const std::shared_ptr<TSynthState> FState;
    const std::shared_ptr<TSynthDevice> FDevice;
};

// The engines alive, newest last: the last one is device 0.
std::mutex gEnginesLock;
std::vector<TSynthEngine*> gEngines;

} // namespace

TSynthEngine::TSynthEngine(TSynthSettings settings, TLatencyMemory latency,
                           std::function<void()> warningListener)
    : FState(std::make_shared<TSynthState>()) {
    FState->Settings = std::move(settings);
    FState->Latency = std::move(latency);
    FState->WarningListener = std::move(warningListener);
    std::lock_guard lock(gEnginesLock);
    gEngines.push_back(this);
}

TSynthEngine::~TSynthEngine() {
    {
        std::lock_guard lock(gEnginesLock);
        std::erase(gEngines, this);
    }
    // An opening still under way tells no one any more.
    std::lock_guard lock(FState->Lock);
    FState->WarningListener = {};
    FState->Latency.Settled = {};
    FState->Repeater.store(nullptr, std::memory_order_release);
}

TSynthEngine& TSynthEngine::Device0() {
    {
        std::lock_guard lock(gEnginesLock);
        if (!gEngines.empty()) return *gEngines.back();
    }
    // Never destroyed: a device opened on it may outlive static destruction.
    static TSynthEngine* const defaults = [] {
        auto* e = new TSynthEngine;
        std::lock_guard lock(gEnginesLock);
        std::erase(gEngines, e); // the fallback, never in the list
        return e;
    }();
    std::lock_guard lock(gEnginesLock);
    return gEngines.empty() ? *defaults : *gEngines.back();
}

void TSynthEngine::SetSettings(const TSynthSettings& settings) {
    std::lock_guard lock(FState->Lock);
    FState->Settings = settings;
}

TSynthSettings TSynthEngine::Settings() const {
    std::lock_guard lock(FState->Lock);
    return FState->Settings;
}

void TSynthEngine::SetLatencyMemory(TLatencyMemory memory) {
    std::lock_guard lock(FState->Lock);
    FState->Latency = std::move(memory);
}

void TSynthEngine::SetWarningListener(std::function<void()> listener) {
    std::lock_guard lock(FState->Lock);
    FState->WarningListener = std::move(listener);
}

void TSynthEngine::SetRepeater(TMidiRepeater* repeater) {
    FState->Repeater.store(repeater, std::memory_order_release);
}

bool TSynthEngine::Render(float* left, float* right, int frames) {
    std::lock_guard lock(FState->Lock);
    const std::shared_ptr<TSynthDevice>& d = FState->Device;
    if (!d || d->HasOutput() || frames < 0) return false;
    constexpr int kChunk = 1024;
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        d->Render(left + done, right + done, n);
    }
    return true;
}

QString TSynthEngine::SoundFontFile() const {
    std::lock_guard lock(FState->Lock);
    return FState->FontFile;
}

QString TSynthEngine::AudioDriver() const {
    const TAudioStatus s = AudioStatus();
    return s.Connected ? s.Driver : QString();
}

TAudioStatus TSynthEngine::AudioStatus() const {
    std::lock_guard lock(FState->Lock);
    return FState->Device ? FState->Device->Status() : TAudioStatus{};
}

QString TSynthEngine::StatusText() const {
    return AudioStatusText(AudioStatus());
}

bool TSynthEngine::WaitLoaded(int ms) {
    std::unique_lock lock(FState->Lock);
    const std::shared_ptr<TSynthDevice> d = FState->Device;
    lock.unlock(); // the loader takes the lock when it ends
    return !d || d->WaitLoaded(ms);
}

bool TSynthEngine::WaitOutput(int ms) {
    std::unique_lock lock(FState->Lock);
    const std::shared_ptr<TSynthDevice> d = FState->Device;
    lock.unlock(); // the opener takes the lock
    if (!d) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!d->WaitOpened(ms)) return false;
    // A stream that is connected renders within a block or two.
    while (AudioStatus().Connected && !d->Audible()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TMidiPortInfo TSynthEngine::PortInfo() {
    TMidiPortInfo info;
    info.Name = QCoreApplication::translate("SynthDevice", "Brindlet GM 合成器");
    info.Description = QCoreApplication::translate("SynthDevice", "Brindlet GM 合成器 (FluidSynth)");
    info.Technology = MOD_SWSYNTH;
    info.Voices = 256;
    info.Notes = 256;
    info.ChannelMask = 0xFFFF;
    info.Support = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_CACHE;
    return info;
}

std::unique_ptr<TMidiDevice> TSynthEngine::Open(TMidiResult& result) {
    TSynthState& st = *FState;
    TSynthSettings s;
    {
        std::lock_guard lock(st.Lock);
        if (st.Device) {
            result = TMidiResult::Allocated;
            return nullptr;
        }
        s = st.Settings;
        // Offline, said at once when no file can be a SoundFont; otherwise,
        // and for a file that fails to load, by the loader, which runs once
        // the synthesizer's library is loaded, off this thread.
        st.FontWarning.clear();
        if (s.Offline) {
            const QStringList files = SoundFontFiles(s.SoundFont, s.SearchSoundFonts);
            if (!AnySoundFont(files)) st.FontWarning = MissingSoundFontText(files, {});
        }
        st.FontFile.clear();
        st.AudioWarning.clear();
    }
    auto device = std::make_shared<TSynthDevice>(FState, s.Offline);
    if (s.Offline) {
        // Unlocked: the loader reports under the lock, and offline it runs right here.
        if (!device->StartOffline(s)) {
            result = TMidiResult::NoMemory;
            return nullptr;
        }
        std::lock_guard lock(st.Lock);
        if (st.Device) { // opened meanwhile on another thread
            result = TMidiResult::Allocated;
            return nullptr;
        }
        st.Device = device;
    } else {
        {
            std::lock_guard lock(st.Lock);
            if (st.Device) {
                result = TMidiResult::Allocated;
                return nullptr;
            }
            st.Device = device;
        }
        TSynthDevice::StartInBackground(device, s);
    }
    result = TMidiResult::Ok;
    return std::make_unique<TSynthHandle>(FState, std::move(device));
}

QString TSynthEngine::Warning() const {
    std::lock_guard lock(FState->Lock);
    QString font = FState->FontWarning;
    if (!FState->Device && font.isEmpty()) {
        // Not opened yet: say at least whether a SoundFont will be found.
        const QStringList files =
            SoundFontFiles(FState->Settings.SoundFont, FState->Settings.SearchSoundFonts);
        if (!AnySoundFont(files)) font = MissingSoundFontText(files, {});
    }
    if (font.isEmpty()) return FState->AudioWarning;
    if (FState->AudioWarning.isEmpty()) return font;
    return font + QStringLiteral("\n\n") + FState->AudioWarning;
}

std::shared_ptr<fluid_synth_t> TSynthEngine::SampleClock() {
    std::shared_ptr<TSynthDevice> d;
    {
        std::lock_guard lock(FState->Lock);
        d = FState->Device;
    }
    if (!d) return {};
    fluid_synth_t* synth = d->HoldAwake(1);
    if (!synth) {
        d->HoldAwake(-1);
        return {};
    }
    return std::shared_ptr<fluid_synth_t>(synth, [d](fluid_synth_t*) { d->HoldAwake(-1); });
}

std::shared_ptr<fluid_synth_t> SynthSampleClock() {
    return TSynthEngine::Device0().SampleClock();
}
