#pragma once
// A take as a Standard MIDI File: format 1, a tempo track (120 beats a
// minute, 4/4) and one track per channel the take uses, in channel order, at
// 960 ticks a quarter note (about half a millisecond a tick).
//
// What sounded is what the file plays: a note struck again while it sounds is
// ended first (the synthesizer does the same), a reset ends every note and
// lifts the pedal, and whatever still sounds or is held when the take ends
// gets its note off (or pedal up) at the end. So every note on in the file has
// its note off. Messages that are not channel messages are left out.

#include "record/uTakeEvent.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

constexpr int kSmfTicksPerQuarter = 960;
constexpr std::int64_t kSmfNsPerQuarter = 500'000'000; // 120 beats a minute

// Ticks for a time since the take began, rounded to the nearest tick.
std::int64_t SmfTicks(std::int64_t Ns);

// events in time order; EndNs: the take's length (no earlier than the last event).
QByteArray WriteSmf(const std::vector<TTakeEvent>& Events, std::int64_t EndNs);
