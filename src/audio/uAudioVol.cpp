#include "audio/uAudioVol.h"

#include "platform/pulse/uPeakMonitor.h"
#include "support/uException.h"

#include <cmath>
#include <memory>

namespace {

constexpr int kInitTimeoutMs = 1000;

// Released by the unit's finalization, when the process ends.
std::unique_ptr<TPeakMonitor> OSVolMeter;
// The listener the meter calls now; made and ended on one thread.
const TOSVolumeListener* CurrentListener = nullptr;

} // namespace

void InitOSVolume() {
    if (OSVolMeter) return;
    QString why;
    OSVolMeter = TPeakMonitor::Open(kInitTimeoutMs, why);
    if (!OSVolMeter) throw Exception(why);
}

float GetOSPeak() {
    return OSVolMeter ? OSVolMeter->Peak() : 0.0f;
}

std::uint16_t PeakToVolume(float peak) {
    if (!(peak > 0)) return 0; // silence, or not a number
    if (peak >= 1) return 0xFFFF;
    // The default rounding mode takes an exact half to the even neighbour.
    return std::uint16_t(std::nearbyint(double(peak) * 65535.0));
}

std::uint16_t GetOSVolume() {
    return PeakToVolume(GetOSPeak());
}

bool OSVolumeSounding() {
    return OSVolMeter && OSVolMeter->Sounding();
}

TOSVolumeListener::TOSVolumeListener(std::function<void(bool)> Listener) {
    CurrentListener = this;
    if (OSVolMeter) OSVolMeter->SetListener(std::move(Listener));
}

TOSVolumeListener::~TOSVolumeListener() {
    if (CurrentListener != this) return;
    CurrentListener = nullptr;
    // Waits for a call under way, so nothing the listener uses is called after this.
    if (OSVolMeter) OSVolMeter->SetListener({});
}
