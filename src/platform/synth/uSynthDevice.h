#pragma once
// MIDI output device 0: the built-in General MIDI synthesizer.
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
// ...; uFluidOutput.h), each
// calling the same render, which applies the device's left and right volume
// (midiOutSetVolume). When nothing has sounded for a few seconds, reverb tail
// included, the render writes silence without running the synthesizer.
//
// Opening returns at once: the synthesizer is built and the audio output
// opened on a thread of its own, so a sound server that hangs never holds up
// the caller (the window, the keys). Until the output plays, notes are
// dropped and the other messages wait for it; a warning about the output is
// told through the warning listener once the opening has ended.
//
// The SoundFont loads on a thread of its own, so opening does not wait for
// it; a note played before it is there is silent, not an error. Samples are
// read when an instrument is first chosen (FluidSynth's dynamic sample
// loading), which keeps the resident size to the instruments in use.
//
// The engine's settings are read when device 0 is opened:
//   SoundFont   an explicit file (the --soundfont option), tried first; then,
//               unless SearchSoundFonts is off, the first file that loads of
//               SoundFontCandidates() (uSoundFonts.h): BRINDLET_SOUNDFONT,
//               FluidSynth's default, Debian's sf2 and sf3 folders
//   Drivers     tried in order; the first that opens wins. When none opens
//               and "pulseaudio" is among them, our stream keeps trying, so
//               sound starts once a server appears
//   LatencyMs   our stream's and node's fixed latency target; 0 adapts
//   SampleRate, PeriodSize, Periods (FluidSynth's drivers), Gain
//   Offline     no audio output: the owner renders with TSynthEngine::Render (tests),
//               and the SoundFont is loaded before Open returns
//
// Without a SoundFont or an audio output the device still opens and accepts
// messages silently; TSynthEngine::Warning then tells the user what is missing.

#include "platform/base/uAudioOutput.h"
#include "platform/base/uMidiDevice.h"
#include "platform/synth/uSoundFonts.h"
#include "platform/synth/uSynthOutputs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct TSynthSettings {
    QString SoundFont;
    bool SearchSoundFonts = true;               // false: the explicit SoundFont alone
    QStringList Drivers = DefaultOutputNames(); // uSynthOutputs.h
    int SampleRate = 48000;
    double LatencyMs = 0; // our stream's fixed target; 0 adapts
    bool Verbose = false; // our stream's target, latency and underruns on stderr
    bool Realtime = true; // real-time scheduling for the rendering thread, where granted
    // FluidSynth's drivers: a buffer of PeriodSize x Periods frames. 16 ms
    // dropped 1-7 times a second here, 32 ms about once in ten seconds
    // (bench/midiout_bench.cpp).
    int PeriodSize = 512;
    int Periods = 3;
    // At 0.5 twenty keys struck together at full velocity still peak below
    // full scale, and one piano note at velocity 100 is about -33 dBFS RMS.
    double Gain = 0.5;
    bool Offline = false;
};

class TSynthEngine;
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
