#pragma once
// What a screen reader finds on a volume bar: one slider with the bar's name
// and its Value (the top end the largest), which it can also set. The track
// inside is not shown on its own: it counts the other way.

class TVolumeBar;

// Registers the interface for every bar; once is enough.
void InstallVolumeBarAccessible();
