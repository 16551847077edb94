#pragma once
// The level of the sound the system plays right now on its default output:
// the current peak, not the volume setting. One meter for the life of the
// process, released when the program ends.

#include <cstdint>
#include <functional>

// Obtains the meter; raises Exception when there is none (no sound server,
// no output). Called once, by the main window at its creation.
void InitOSVolume();
// The current peak, 0.0 to 1.0; 0 before InitOSVolume has succeeded and while
// the server is away.
float GetOSPeak();
// GetOSPeak × 65535 to the nearest integer, an exact half to the even neighbour.
std::uint16_t GetOSVolume();
std::uint16_t PeakToVolume(float peak);

// Whether the output plays anything now; false without a meter.
bool OSVolumeSounding();

// While it lives, Listener is called on any thread whenever OSVolumeSounding
// changes. Made after InitOSVolume has succeeded (without a meter it hears
// nothing). The meter has one listener: a newer one takes its place, and
// only the one listening leaves it without one when it ends.
class TOSVolumeListener {
public:
    explicit TOSVolumeListener(std::function<void(bool sounding)> Listener);
    ~TOSVolumeListener();
    TOSVolumeListener(const TOSVolumeListener&) = delete;
    TOSVolumeListener& operator=(const TOSVolumeListener&) = delete;
};
