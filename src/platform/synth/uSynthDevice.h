#pragma once
// MIDI output device 0 as one open of its engine (uSynthEngine.h): the
// built-in General MIDI synthesizer.
//
// FluidSynth with a GM SoundFont. The note path never calls FluidSynth: a
// short message goes into a lock-free queue (uMidiQueue.h) that the rendering
// thread drains at the start of every block it renders, so the note starts in
// the very next block and no key ever waits for a render in progress.
//
// The sound reaches the speakers through our own PipeWire node (the
// "pipewire" driver, uPipeWireOutput.h), our own PulseAudio stream (the
// "pulseaudio" driver, uPulseOutput.h), both with adaptive latency and
// reconnecting on their own, or one of FluidSynth's drivers ("alsa", "jack",
// ...; uFluidOutput.h), each calling the same render, which applies the
// device's left and right volume (midiOutSetVolume). When nothing has sounded
// for a few seconds, reverb tail included, the render writes silence without
// running the synthesizer.
//
// Opening returns at once: the synthesizer is built and the audio output
// opened on a thread of its own, so a sound server that hangs never holds up
// the caller (the window, the keys). Until the output plays, notes are
// dropped and the other messages wait for it; a warning about the output is
// told through the engine's warning listener once the opening has ended.
//
// The SoundFont loads on a thread of its own, so opening does not wait for
// it; a note played before it is there is silent, not an error. Samples are
// read when an instrument is first chosen (FluidSynth's dynamic sample
// loading), which keeps the resident size to the instruments in use.
//
// Without a SoundFont or an audio output the device still opens and accepts
// messages silently, and says what it lacks in the engine's state.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uMidiDevice.h"
#include "platform/base/uMidiQueue.h"
#include "platform/synth/uSynthSettings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fluidsynth.h>
#include <memory>
#include <mutex>
#include <thread>

struct TSynthState;

// Built by the engine's Open, held by the engine's state while it is device 0's
// open device and by the handle the device table holds (uSynthHandle.h).
class TSynthDevice final : public TMidiDevice, public TAudioSource {
public:
    TSynthDevice(std::shared_ptr<TSynthState> state, bool offline);
    ~TSynthDevice() override;
    TSynthDevice(const TSynthDevice&) = delete;
    TSynthDevice& operator=(const TSynthDevice&) = delete;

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

    TMidiResult ShortMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override;
    // Rare and never on the note path: straight into FluidSynth, which takes
    // its own lock.
    TMidiResult SysEx(const std::uint8_t* data, DWORD length) override;
    TMidiResult Reset() override;
    TMidiResult GetVolume(DWORD* volume) override;
    TMidiResult SetVolume(DWORD volume) override;
    bool CachesPatches() const override { return true; }
    // The engine's SampleClock: the synth, kept rendering (and woken) while
    // held; by is 1 to hold, -1 to let go. Null until the synth is ready.
    fluid_synth_t* HoldAwake(int by);

    // The state's lock held: the output is installed under it.
    bool HasOutput() const { return FOutput != nullptr; }
    TAudioStatus Status() const;
    // Wait at most ms for the SoundFont's loading, or the whole opening, to end.
    bool WaitLoaded(int ms);
    bool WaitOpened(int ms);
    // An output renders (offline: the owner does).
    bool Audible() const { return FAudible.load(std::memory_order_relaxed); }

    // TAudioSource, on the output's thread (offline: the owner's).
    void Render(float* left, float* right, int frames) override;
    void Discard() override;
    bool TrySleep() override;
    int WakeFd() const override { return FWakeFd; }
    bool TakeSlowRender() override;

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

    void Send(std::uint32_t m);
    void Apply(std::uint32_t m);
    // After a lost message: nothing may stay held.
    void LetAllGo();
    // While the SoundFont loads: notes are dropped (they would sound late), the
    // rest is kept for when the synth is free.
    void TakeWhileLoading();
    // Scales by the device volume, gliding from the last block's volume so a
    // change does not click.
    void ApplyVolume(float* left, float* right, int len, bool jump);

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
    int FWakeFd = -1;
    std::atomic<bool> FSleeping{false}; // the output waits for WakeFd
    std::atomic<int> FAwake{0};         // the sample clock's holders
    // Touched by the consumer only.
    static constexpr int kPending = 256;
    std::uint32_t FPending[kPending];
    int FPendingCount = 0;
    bool FSlow = false;
    bool FDiscarding = false;
    long FQuietFrames = 0;
    long FIdleAfterFrames = 0;
    int FRate = 0;
    float FGainL = 0;
    float FGainR = 0;
};
