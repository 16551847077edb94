#pragma once
// A take as a Standard MIDI File: format 1, a tempo track (the metronome's
// tempo and meter when it clicked for the take, else 120 beats a minute, 4/4) and one track per channel the
// take uses, in channel order, at 960 ticks a quarter note (about half a millisecond a tick).
//
// What sounded is what the file plays, and it reads as played. Each channel's
// track begins with the state the output had when the take began (bank,
// program, volume and the other controllers, bend, pedal) and is named after
// its instrument. While "延音" holds the notes, the file holds them with the
// sustain pedal instead and keeps each key's release as its note off, so a
// score shows how long each key was held. A note struck again while it
// sounds is ended first (the synthesizer does the same), a reset ends every
// note and lifts the pedal, and whatever still sounds or is held when the
// take ends gets its note off (or pedal up) at the end: every note on in the
// file has its note off. Messages that are not channel messages are left out.

#include "record/uTakeEvent.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int kSmfTicksPerQuarter = 960;
constexpr std::int64_t kSmfNsPerQuarter = 500'000'000; // 120 beats a minute

// The tempo track's tempo and meter: Bpm beats of 1/Denominator notes a minute.
struct TSmfMeter {
    double Bpm = 120;
    int Numerator = 4, Denominator = 4;
    // How long a quarter note lasts at this tempo.
    std::int64_t NsPerQuarter() const;
    bool operator==(const TSmfMeter&) const = default;
};

// Ticks for a time since the take began, rounded to the nearest tick.
std::int64_t SmfTicks(std::int64_t Ns, std::int64_t NsPerQuarter = kSmfNsPerQuarter);

// A track's name (UTF-8) for the program it begins with; Channel 9 is percussion.
using TSmfTrackName = std::function<QByteArray(int Channel, int Program)>;

// events in time order; EndNs: the take's length (no earlier than the last event).
QByteArray WriteSmf(const std::vector<TTakeEvent>& Events, std::int64_t EndNs,
                    const TSmfTrackName& TrackName = {}, const TSmfMeter& Meter = {});
