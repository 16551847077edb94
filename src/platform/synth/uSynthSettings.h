#pragma once
// What device 0's engine opens the synthesizer with, read at each open:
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

#include "platform/synth/uSynthOutputs.h"

#include <QString>
#include <QStringList>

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
