#pragma once
// What the program remembers between runs: the menu choices, the four bars,
// whether keys are heard system-wide, and (uSoundSource) the sound choices. One INI file,
// $XDG_CONFIG_HOME/brindlet/brindlet.conf (~/.config/brindlet/brindlet.conf).
//
// A first run, or a file that cannot be read, is damaged or is too large, gives
// the start-up state the program always had; such a file is told in one line
// on stderr and is then overwritten by the next save. A single value out of its
// range falls back to its own default, told the same way.

#include "app/uSettingsFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct TWindowSettings {
    int Timbre = 0;    // General MIDI program 0-127
    int Gamut = 0;     // transposition in semitones, -4 to 7
    int Style = 0;     // keyboard style 0-5
    bool Delay = true; // sustain
    bool NoteNames = false;
    int VolL = -1; // device volume 0-65535; -1: the device's own
    int VolR = -1;
    int StressL = -1; // hand velocity 0-127; -1: what the key map gives
    int StressR = -1;
    bool SystemWideKeys = true; // keys typed into any application play
    // The audio latency target that settled on each output (its driver,
    // server kind and sink), where the next start begins; at most
    // kMaxKeptLatencies of them are read.
    QMap<QString, double> LatencyMs;

    bool operator==(const TWindowSettings&) const = default;
};

constexpr int kMaxKeptLatencies = 16;

TWindowSettings LoadWindowSettings();
// Hands the settings to the settings thread (uSettingsFile) and returns at
// once; a file that cannot be written is told on stderr.
void SaveWindowSettings(const TWindowSettings& settings);
