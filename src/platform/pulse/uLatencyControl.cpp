/*
 * Moves an adaptive buffer target along a fixed table of lengths: Underrun steps it up, Tick steps
 * it down, and both share the times of the last change and the last unexcused underrun.
 */
#include "platform/pulse/uLatencyControl.h"

#include <algorithm>

TLatencyControl::TLatencyControl(double fixedMs) : FFixedMs(fixedMs) {}

const std::vector<double>& TLatencyControl::Steps() {
    static const std::vector<double> steps{5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 25, 30, 40};
    return steps;
}

double TLatencyControl::TargetMs() const {
    return Adaptive() ? Steps()[FStep] : FFixedMs;
}

bool TLatencyControl::Underrun(double nowMs, bool excused) {
    ++FUnderruns;
    if (!Adaptive() || excused) return false;
    const bool lone = nowMs - FLastUnderrunAt > kPairMs;
    FLastUnderrunAt = nowMs;
    // Runs before the lone check, so even a single underrun doubles the stretch, once per shrink.
    if (FShrunk && nowMs - FChangedAt < kRelapseMs) {
        FCleanMs = std::min(FCleanMs * 2, kMaxCleanMs);
        FShrunk = false;
    }
    if (lone || (FChangedAt > 0 && nowMs - FChangedAt < kSettleMs)) return false;
    FShrunk = false;
    if (FStep + 1 >= Steps().size()) return false;
    // Growing from 5 to 6 ms, then underrunning 2000 ms later, gives 8.
    FStep = std::min(Steps().size() - 1, FStep + (nowMs - FGrewAt < kFastMs ? 2 : 1));
    FChangedAt = FGrewAt = nowMs;
    return true;
}

bool TLatencyControl::Tick(double nowMs) {
    if (!Adaptive() || FStep == 0) return false;
    if (nowMs - std::max(FChangedAt, FLastUnderrunAt) < FCleanMs) return false;
    --FStep;
    FChangedAt = nowMs;
    FShrunk = true;
    return true;
}
