#pragma once
// The 88-key piano (A0 to C8) and the note tables, one row per piano key:
// row i is MIDI note i + 21.

#include "keys/uPolygon.h"

#include <QList>
#include <QStringView>
#include <cstdint>

inline constexpr int PianoKeyCount = 88;

// Note names in scientific pitch notation with "#" for sharps: "A0" .. "C8".
extern const char* const NoteNames[PianoKeyCount];
// Numbered-notation caption of each note, independent of the octave: "1" .. "7", "1#" ..
extern const char* const NoteNumbered[PianoKeyCount];
// Octave dots of each note: octave - 4 (-4 for A0 .. B0, 4 for C8).
extern const std::int8_t NoteDots[PianoKeyCount];
// 0 = white key, 1 = black key.
extern const std::uint8_t PianoKeyKind[PianoKeyCount];
// Outline colour of every piano and computer key.
inline constexpr TColor KeyPenColor = 0x004F4F4F;
// Up colour of a black piano key.
inline constexpr TColor BlackKeyColor = 0x00242424;

// Row of NoteNames equal to name (exact comparison), -1 when none.
int NoteIndex(QStringView name);

// Key sizes and the first white key's left edge for a panel client area.
struct TPianoGeometry {
    int W = 0;  // white key width
    int H = 0;  // white key height
    int Bw = 0; // black key width
    int Bh = 0; // black key height
    int L = 0;  // left edge of the first white key
};
TPianoGeometry PianoGeometry(int clientWidth, int clientHeight);

// Creates the 88 keys on APanel (owner and parent), sized from its client
// area, with kTone, Tag (MIDI note) and the two handlers; black keys lie above
// white ones. When AList is not null it is cleared and filled in pitch order.
void BuildPiano(QWidget* APanel, QList<TPolygon*>* AList, const TMouseEventEx& AOnMouseDownEx,
                const TMouseEvent& AOnMouseUp);
