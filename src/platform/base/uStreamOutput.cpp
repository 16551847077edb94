/*
 * Copies a stream's atomic figures into a status and notices when the adaptive target settles on a
 * new value.
 */
#include "platform/base/uStreamOutput.h"

TAudioStatus TStreamFigures::Status(const QString& driver) const {
    TAudioStatus s;
    s.Driver = driver;
    s.TargetMs = TargetMs.load(std::memory_order_relaxed);
    s.LatencyMs = LatencyMs.load(std::memory_order_relaxed);
    s.Underruns = Underruns.load(std::memory_order_relaxed);
    s.SettledMs = SettledMs.load(std::memory_order_relaxed);
    return s;
}

bool TStreamFigures::Settle(const TLatencyControl& control) {
    const double ms = control.SettledMs();
    // Zero or less means nothing has settled; an unchanged value is not told again.
    if (ms <= 0 || ms == SettledMs.load(std::memory_order_relaxed)) return false;
    SettledMs.store(ms, std::memory_order_relaxed);
    return true;
}
