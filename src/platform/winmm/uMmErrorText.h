#pragma once
// The error texts of the MIDI and wave functions (midiOutGetErrorTextW,
// waveOutGetErrorTextW), each a table of its own, copied the same way into
// the caller's buffer. Used by the .cpp files behind uMmSystem.h and
// uWaveOutAlsa.h alone.

#include "platform/base/uMmTypes.h"

#include <span>

struct TErrorText {
    MMRESULT Code;
    const char* Text; // QT_TRANSLATE_NOOP("MMSystem", ...): translated when it is read
};

// Writes the text for a code of the table (cchText characters at most, with
// the ending zero); MMSYSERR_BADERRNUM for a code that has none.
MMRESULT CopyErrorText(std::span<const TErrorText> table, MMRESULT mmrError, LPWSTR pszText, UINT cchText);
