#pragma once
// Device 0's engine: what the built-in General MIDI synthesizer is opened
// with and tells about itself, kept across its opens. Each open is one
// TSynthDevice (uSynthDevice.h), which the device table holds through a
// TSynthHandle (uSynthHandle.h); the engine reads what the open device reports.
//
// Without a SoundFont or an audio output device 0 still opens and accepts
// messages silently; Warning then tells the user what is missing.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uMidiDevice.h"
#include "platform/synth/uSynthSettings.h"

#include <QString>
#include <functional>
#include <memory>

struct TSynthState;

// Device 0's engine, built by its owner (the program's block, a test) with the
// settings its opens use, where its adaptive latency starts and whom it tells
// when device 0's warning changes. The device table (uMmSystem) opens and asks
// the engine that is device 0 now: the newest engine alive, else one at the
// defaults that lives as long as the program. Engines are built and go on one
// thread; a device opened on one keeps what it needs when the engine goes.
class TSynthEngine {
public:
    explicit TSynthEngine(TSynthSettings settings = {}, TLatencyMemory latency = {},
                          std::function<void()> warningListener = {});
    ~TSynthEngine();
    TSynthEngine(const TSynthEngine&) = delete;
    TSynthEngine& operator=(const TSynthEngine&) = delete;

    // The engine device 0 stands for now.
    static TSynthEngine& Device0();

    // The settings the next open uses.
    void SetSettings(const TSynthSettings& settings);
    TSynthSettings Settings() const;
    // Where the next open starts its adaptive latency target, and whom it
    // tells when the target settles (see TLatencyMemory). What settles is also
    // kept here, for the next open in this run.
    void SetLatencyMemory(TLatencyMemory memory);
    // Called, on any thread, when the warning changes after an open (a
    // SoundFont that failed to load on the loading thread). Empty to remove.
    void SetWarningListener(std::function<void()> listener);
    // Where every message the open device accepts is repeated (nullptr: none).
    // Set before the first note and cleared before the repeater goes.
    void SetRepeater(TMidiRepeater* repeater);

    // Renders frames of the sound with the device volume applied, when the
    // device is open in Offline mode. Returns false (and writes nothing) when
    // it is not open or an audio driver owns the rendering.
    bool Render(float* left, float* right, int frames);
    // The SoundFont loaded (empty until it is loaded, and when none loads) and
    // the audio driver it plays through right now (empty when nothing plays),
    // for diagnostics.
    QString SoundFontFile() const;
    QString AudioDriver() const;
    // The output's state: target and measured latency, underruns.
    TAudioStatus AudioStatus() const;
    // The same for the user, in one line.
    QString StatusText() const;
    // Waits at most ms for the SoundFont's loading to end; true when it has.
    bool WaitLoaded(int ms);
    // Waits at most ms for the audio output to be opened (or found missing)
    // and, when it plays, to have rendered; true when it has.
    bool WaitOutput(int ms);
    // A user-visible warning about what the device lacks (the SoundFont that
    // was not found, or the audio output that could not be opened, and what
    // to do); empty when it is complete. Meant to be shown once, after Open.
    QString Warning() const;
    // The synthesizer of the open device for a sequencer that runs on its
    // sample clock (the metronome's click), holding the device: empty until
    // the synthesizer is built and its SoundFont loaded. While one is held the
    // output renders the synthesizer even in silence, so that clock never stops.
    std::shared_ptr<struct _fluid_synth_t> SampleClock();

    // For the device table: the description, and the opening (one open at a
    // time: TMidiResult::Allocated otherwise).
    static TMidiPortInfo PortInfo();
    std::unique_ptr<TMidiDevice> Open(TMidiResult& result);

private:
    std::shared_ptr<TSynthState> FState;
};

// Device 0's sample clock: TSynthEngine::Device0().SampleClock().
std::shared_ptr<struct _fluid_synth_t> SynthSampleClock();
