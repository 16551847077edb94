#pragma once
// What sustain holds: the notes whose note off "延音" suppressed, and the
// pedal key of the key map.
//
// While "延音" is checked a released piano key sends no note off; the note
// is remembered here with the channel it started on, so that unchecking
// "延音" can send exactly those note offs. A note whose key is down again
// by then is left alone: its own release ends it.
//
// The pedal key ("Pedal <key label>" in the key map) sends sustain
// (controller 64) 127 on every channel the key map plays on while it is held,
// and 0 on the same channels when it is let go.

#include "keys/uPolygon.h"

#include <QList>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

class TSustain {
public:
    using TNote = std::pair<TChenel, std::uint8_t>; // channel, note number

    // A note on was sent.
    void Struck(TChenel channel, std::uint8_t note);
    // The note's key was released; suppressed: no note off was sent.
    void Released(TChenel channel, std::uint8_t note, bool suppressed);
    // The note offs still owed, in channel and note order; forgets them.
    std::vector<TNote> TakeOwed();
    // Everything stopped (reset): nothing is owed.
    void Clear();

    // The pedal key's label from the key map lines; empty for none.
    void setPedalLabel(const QString& label) { FPedalLabel = label; }
    const QString& PedalLabel() const { return FPedalLabel; }
    bool IsPedal(const TPolygon* key) const;
    // The pedal key went down: the channels it acts on, remembered until
    // PedalUp, are those of the mapped keys that play (channel 0 when none does).
    std::uint16_t PedalDown(const TPolygon* pedal, const QList<TPolygon*>& keys);
    // When key is the one that put the pedal down: the channels PedalDown
    // gave, and the pedal is up again. Else 0. So the pedal comes up even
    // when the key map lost its Pedal line while the key was held.
    std::uint16_t PedalUp(const TPolygon* key);

private:
    static std::size_t Index(TChenel channel, std::uint8_t note) {
        return std::size_t(channel & 0x0F) * 128 + (note & 0x7F);
    }
    std::array<std::uint8_t, 16 * 128> FDown{}; // keys down per note
    std::bitset<16 * 128> FOwed;
    QString FPedalLabel;
    std::uint16_t FPedalChannels = 0;
    const TPolygon* FPedalKey = nullptr; // compared, never used
};
