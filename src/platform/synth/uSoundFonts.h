#pragma once
// Where device 0 finds its General MIDI SoundFont, and what it tells the user
// when it finds none.

#include <QString>
#include <QStringList>

#include <fluidsynth/types.h>

// The SoundFont files searched, in order, after the explicit choices: the
// BRINDLET_SOUNDFONT variable, FluidSynth's synth.default-soundfont, Debian's
// /usr/share/sounds/sf2 (default-GM.sf2, FluidR3_GM.sf2, TimGM6mb.sf2), then
// /usr/share/sounds/sf3 (default-GM.sf3, then every other .sf3 by name).
QStringList SoundFontCandidates();

// FluidSynth's compiled-in synth.default-soundfont; empty when it has none.
QString FluidDefaultSoundFont();

// The explicit file first (when given), then the candidates (when searching).
QStringList SoundFontFiles(const QString& explicitFile, bool search);

// True when any of the files could be a SoundFont; cheap (a stat and twelve
// bytes each), so it can run before the slow load.
bool AnySoundFont(const QStringList& files);

// Each item on a line of its own, indented: the lists in device 0's warnings.
QString IndentedLines(const QStringList& items);

// The text shown when no SoundFont loads.
QString MissingSoundFontText(const QStringList& tried, const QStringList& failed);

// Loads the first of files that FluidSynth accepts into synth. Returns the
// canonical path of the file loaded (empty when none) and sets warning to what
// the user should hear about (a file skipped, or none at all).
QString LoadSoundFont(fluid_synth_t* synth, const QString& explicitFile, const QStringList& files,
                      QString& warning);
