#pragma once
// MIDI output device 0: the built-in General MIDI synthesizer.
//
// FluidSynth with a GM SoundFont, playing through FluidSynth's audio driver
// with our own render callback, which applies the device's left and right
// volume (midiOutSetVolume). Messages go straight into fluid_synth_* calls on
// the sending thread: no queue and no lock of ours stands between the note
// path and the audio thread (FluidSynth is thread-safe and hands voice events
// to its render thread itself).
//
// Settings are read when device 0 is opened:
//   SoundFont   an explicit file (the --soundfont option), tried first; then,
//               unless SearchSoundFonts is off, the first file that loads of
//               BRINDLET_SOUNDFONT, /usr/share/sounds/sf2/default-GM.sf2,
//               FluidR3_GM.sf2, TimGM6mb.sf2
//   Drivers     FluidSynth audio drivers tried in order; the first that opens wins
//   SampleRate, PeriodSize, Periods, Gain   handed to FluidSynth
//   Offline     no audio driver: the owner renders with SynthRender (tests)
//
// Without a SoundFont or an audio output the device still opens and accepts
// messages silently; midiOutDeviceWarning(0) (uMmSystem.h) then tells the user
// what is missing.

#include "platform/uMidiDevice.h"

#include <QString>
#include <QStringList>
#include <memory>

struct TSynthSettings {
    QString SoundFont;
    bool SearchSoundFonts = true; // false: the explicit SoundFont alone
    QStringList Drivers{QStringLiteral("pulseaudio"), QStringLiteral("alsa")};
    int SampleRate = 48000;
    // The audio buffer is PeriodSize x Periods frames. FluidSynth's pulseaudio
    // driver takes one period as its whole buffer, so it gets one period of
    // that whole size. The default is the shortest buffer that measured
    // (almost) no dropouts through the test sound server, for both drivers:
    // 16 ms dropped 1-7 times a second, 32 ms about once in ten seconds
    // (bench/midiout_bench.cpp).
    int PeriodSize = 512;
    int Periods = 3;
    // At 0.5 twenty keys struck together at full velocity still peak below
    // full scale, and one piano note at velocity 100 is about -33 dBFS RMS.
    double Gain = 0.5;
    bool Offline = false;
};

// The settings the next open of device 0 uses.
void SetSynthSettings(const TSynthSettings& settings);
TSynthSettings SynthSettings();

// Takes the synthesizer's options out of a command line ("--soundfont FILE",
// "--audio-driver NAME[,NAME]", "--audio-period FRAMES", "--audio-periods N",
// "--sample-rate HZ", "--gain G", "--no-sound"; "--opt=value" works too) and
// leaves the other arguments alone. Returns an error text for a bad value,
// empty when all is well.
QString ParseSynthOptions(const QStringList& arguments, TSynthSettings& settings);

// The SoundFont files searched, in order, when no explicit file is set.
QStringList SoundFontCandidates();

// Renders frames of device 0's sound with the device volume applied, when
// device 0 is open in Offline mode. Returns false (and writes nothing) when it
// is not open or an audio driver owns the rendering.
bool SynthRender(float* left, float* right, int frames);

// The SoundFont device 0 loaded and the audio driver it plays through (empty
// when none), for diagnostics.
QString SynthSoundFontFile();
QString SynthAudioDriver();

// For the device table (uMmSystem): device 0's description, its opening (one
// open at a time: MMSYSERR_ALLOCATED otherwise) and its warning text.
TMidiPortInfo SynthPortInfo();
std::unique_ptr<TMidiDevice> OpenSynthDevice(MMRESULT& result);
QString SynthWarning();
