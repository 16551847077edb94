/*
 * Turns underrun reports and regular ticks into a buffer length by moving an index through a short
 * table of steps. Underruns move the index up and ticks move it down, and both moves restart the
 * clean stretch that the next move down is measured by. A fixed length bypasses the table, though
 * underruns are still counted.
 */
#include "platform/base/uLatencyControl.h"

#include <algorithm>

namespace {

// The first step at least ms long (the longest when none is).
std::size_t StepOf(double ms) {
    const std::vector<double>& steps = TLatencyControl::Steps();
    // The tiny tolerance keeps a target with rounding error on its own step; 13 gives 14, and 50
    // gives the last step, 40.
    const auto it = std::lower_bound(steps.begin(), steps.end(), ms - 1e-9);
    return it == steps.end() ? steps.size() - 1 : std::size_t(it - steps.begin());
}

} // namespace

TLatencyControl::TLatencyControl(double fixedMs, double keptMs) : FFixedMs(fixedMs) {
    if (!Adaptive()) return;
    if (keptMs > 0) {
        FStep = FKeptStep = StepOf(keptMs);
        FSettledMs = Steps()[FStep];
    } else {
        FStep = StepOf(kSafeMs);
        FDescending = true;
    }
}

const std::vector<double>& TLatencyControl::Steps() {
    static const std::vector<double> steps{5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 25, 30, 40};
    return steps;
}

double TLatencyControl::TargetMs() const {
    return Adaptive() ? Steps()[FStep] : FFixedMs;
}

void TLatencyControl::Changed(double nowMs) {
    FChangedAt = nowMs;
    FRestMs = 0;
}

double TLatencyControl::CleanMs(double nowMs) const {
    return nowMs - std::max({FStartedAt, FChangedAt, FLastUnderrunAt}) - FRestMs;
}

void TLatencyControl::Start(double nowMs) {
    if (FStartedAt < -1e17) FStartedAt = nowMs;
}

bool TLatencyControl::Underrun(double nowMs, bool excused) {
    ++FUnderruns;
    Start(nowMs);
    if (!Adaptive() || excused) return false;
    FDescending = false; // the machine's floor is near: from here the usual rules
    // Must be read before the time is overwritten below; the first underrun always counts as lone.
    const bool lone = nowMs - FLastUnderrunAt > kPairMs;
    FLastUnderrunAt = nowMs;
    FRestMs = 0;
    if (FShrunk && nowMs - FChangedAt < kRelapseMs) {
        FCleanMs = std::min(FCleanMs * 2, kMaxCleanMs);
        FShrunk = false;
    }
    // Zero means no change yet, so early underruns are not mistaken for a change's aftermath.
    if (lone || (FChangedAt > 0 && nowMs - FChangedAt < kSettleMs)) return false;
    FShrunk = false;
    if (FStep + 1 >= Steps().size()) return false;
    FStep = std::min(Steps().size() - 1, FStep + (nowMs - FGrewAt < kFastMs ? 2 : 1));
    FGrewAt = nowMs;
    Changed(nowMs);
    FSettledMs = Steps()[FStep]; // needed: no use starting below it next time
    return true;
}

bool TLatencyControl::Tick(double nowMs, bool playing) {
    if (!Adaptive()) return false;
    Start(nowMs);
    if (!playing && FLastTickAt >= 0) {
        // Rest counts only from the latest restart: last tick 1000, underrun 1400, now 2000 adds
        // 600, leaving clean time 0 instead of negative.
        const double since = std::max({FLastTickAt, FChangedAt, FLastUnderrunAt});
        FRestMs += std::max(0.0, nowMs - since);
    }
    FLastTickAt = nowMs;
    const double clean = CleanMs(nowMs);
    // Comes before the shortest-step return, so that step can settle too.
    if (clean >= kProveMs) FSettledMs = Steps()[FStep];
    if (FStep == 0) return false;
    const double stretch = FDescending          ? kDescendMs
                           : FStep <= FKeptStep ? std::max(FCleanMs, kKeptMs)
                                                : FCleanMs;
    if (clean < stretch) return false;
    --FStep;
    if (FStep < FKeptStep) FKeptStep = FStep; // tried: the next step down needs its own long stretch
    Changed(nowMs);
    FShrunk = true;
    return true;
}
