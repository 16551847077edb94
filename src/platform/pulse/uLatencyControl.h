#pragma once
// How long the audio stream's buffer should be.
//
// Fixed, or adaptive: it starts short and grows one step when the stream
// reports an underrun soon after another (a lone one now and then, which a
// shared machine gives at any length, changes nothing: growing for it would
// climb for ever), two steps when the last growth was only moments ago, so a
// machine that needs much more gets there in few clicks; a burst right after
// a change counts once, as the server needs a moment to take the new length.
// It shrinks one step again after a long clean stretch. A step that underran
// soon after it was reached by shrinking must stay clean twice as long before
// the next try, so on a machine that cannot keep a short buffer the target
// settles instead of going up and down for ever.
//
// Times are milliseconds on any monotonic clock; nothing here reads a clock, so
// the rules can be driven directly.

#include <vector>

class TLatencyControl {
public:
    // fixedMs > 0 keeps the target at that length; 0 adapts.
    explicit TLatencyControl(double fixedMs = 0);

    double TargetMs() const;
    bool Adaptive() const { return FFixedMs <= 0; }
    long Underruns() const { return FUnderruns; }

    // An underrun at nowMs. Excused ones (the source did something slow on
    // purpose, such as reading an instrument's samples) are counted but change
    // nothing. True when the target changed.
    bool Underrun(double nowMs, bool excused = false);
    // Called now and then (about once a second); true when the target changed.
    bool Tick(double nowMs);

    // The steps an adaptive target moves through, shortest first.
    static const std::vector<double>& Steps();
    static constexpr double kSettleMs = 1000;   // underruns this soon after a change are the old length's
    static constexpr double kPairMs = 30000;    // two underruns this close grow the target
    static constexpr double kFastMs = 3000;     // an underrun this soon after growing grows two steps
    static constexpr double kCleanMs = 30000;   // a clean stretch this long tries one step shorter
    static constexpr double kRelapseMs = 60000; // an underrun this soon after shrinking doubles the stretch
    static constexpr double kMaxCleanMs = 16 * kCleanMs;

private:
    double FFixedMs;
    std::size_t FStep = 0;
    long FUnderruns = 0;
    double FChangedAt = 0;
    double FLastUnderrunAt = -1e18;
    bool FShrunk = false; // the last change made the target shorter
    double FGrewAt = -1e18;
    double FCleanMs = kCleanMs;
};
