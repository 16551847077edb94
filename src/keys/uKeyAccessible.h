#pragma once
// What a screen reader finds on a key: the computer and piano keys are
// buttons named by what they are and play ("Q, 1, C4, 右手"; a piano key
// "C♯4"), checked while held; a lock lamp is a check box named by its lock.
// The keys are painted controls, so the names come from here, not from a
// widget's text.

#include <QString>

class TPolygon;

// Registers the interface for every key; once is enough, later calls do nothing.
// The key itself tells its changes (TPolygon::NotifyPressed).
void InstallKeyAccessible();

// The name a screen reader reads for the key.
QString KeyAccessibleName(const TPolygon* key);

// A note name as it is read: "C#4" becomes "C♯4", "Bb3" "B♭3".
QString SpokenNoteName(const QString& tone);
