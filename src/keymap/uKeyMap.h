#pragma once
// Applying the key map file to the computer keys: the work behind the main
// window's LoadKeyCfg. The main window's parts come in through TKeyMapTarget,
// so this unit knows the keys and nothing of the window or its widgets.

#include "keys/uPolygon.h"
#include "support/uException.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Up colour of a computer key that no "Key" line reaches.
inline constexpr TColor UnmappedKeyColor = 0xF6F6F6;

struct TKeyMapTarget {
    const QList<TPolygon*>& KeyList;     // the computer keys, in build order (FKeyList)
    const QList<TPolygon*>& PianoList;   // the 88 piano keys, in pitch order (FPianoList)
    std::int8_t Gamut;                   // transposition in semitones (FGamut)
    QStringList& KeyCfg;                 // receives the file's lines (FKeyCfg)
    std::function<void(int)> SetStressL; // the left hand's velocity bar (FStressL's Value); may be empty
    std::function<void(int)> SetStressR; // the right hand's velocity bar (FStressR's Value); may be empty
};

// An error in one line of a key map; Line counts from 1.
class TKeyCfgLineError : public Exception {
public:
    TKeyCfgLineError(const QString& message, int line) : Exception(message), Line(line) {}
    int Line;
};

// Greys every key, empties KeyCfg and fills it from the file at Path, then
// applies its lines in file order. Raises Exception with
// "Cannot open file \"<Path>\". <reason>" when the file cannot be read (keys
// grey, KeyCfg empty, links kept), and "'<text>' is not a valid integer value"
// for a StressL / StressR value that is no integer (the lines before it stay
// applied, the rest are not read), followed by a second line naming the file
// and the line, so the user knows where to look.
void LoadKeyMap(const QString& Path, const TKeyMapTarget& T);

// The second line of a key map error: where the faulty line is.
QString KeyCfgErrorPlace(const QString& Path, int Line);

// Applies lines in order, as LoadKeyMap does after reading; raises the same
// integer error, without the place, as TKeyCfgLineError.
void ApplyKeyCfgLines(const QStringList& Lines, const TKeyMapTarget& T);
