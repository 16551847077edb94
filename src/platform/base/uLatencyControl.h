#pragma once
// How long the audio stream's buffer should be.
//
// Fixed, or adaptive. An adaptive target starts where it settled on the same
// output last time (the kept target), or, the first time, at a safe length
// from which it comes down one step after each short clean stretch of play
// until the first underrun, instead of climbing into the right length by
// underrunning. From then on it grows one step when the stream reports an
// underrun soon after another (a lone one now and then, which a shared machine
// gives at any length, changes nothing: growing for it would climb for ever),
// two steps when the last growth was only moments ago, so a machine that needs
// much more gets there in few clicks; a burst right after a change counts
// once, as the server needs a moment to take the new length. It shrinks one
// step again after a long clean stretch, a much longer one to go below the
// kept target, which has already proven itself. A step that underran soon
// after it was reached by shrinking must stay clean twice as long before the
// next try, so on a machine that cannot keep a short buffer the target settles
// instead of going up and down for ever. Only time that plays counts as clean:
// a stream at rest cannot underrun.
//
// The settled target, the one to start from next time, is the target once it
// has played a short clean stretch, or at once when it grew.
//
// Times are milliseconds on any monotonic clock, counted from the first call;
// nothing here reads a clock, so the rules can be driven directly.

#include <vector>

class TLatencyControl {
public:
    // fixedMs > 0 keeps the target at that length; 0 adapts, starting at
    // keptMs (the next step up from it) or, when 0, at kSafeMs.
    explicit TLatencyControl(double fixedMs = 0, double keptMs = 0);

    double TargetMs() const;
    bool Adaptive() const { return FFixedMs <= 0; }
    long Underruns() const { return FUnderruns; }
    // The target to start from next time; 0 while nothing has settled (and
    // for a fixed target).
    double SettledMs() const { return Adaptive() ? FSettledMs : 0; }

    // An underrun at nowMs. Excused ones (the source did something slow on
    // purpose, such as reading an instrument's samples) are counted but change
    // nothing. True when the target changed.
    bool Underrun(double nowMs, bool excused = false);
    // Called now and then (about once a second), with whether the stream
    // played since the last call; true when the target changed.
    bool Tick(double nowMs, bool playing = true);

    // The steps an adaptive target moves through, shortest first.
    static const std::vector<double>& Steps();
    static constexpr double kSafeMs = 20;       // a first start: no underrun on a loaded machine here
    static constexpr double kDescendMs = 5000;  // a first start comes down a step after this much clean play
    static constexpr double kProveMs = 5000;    // clean play this long makes a target the settled one
    static constexpr double kSettleMs = 1000;   // underruns this soon after a change are the old length's
    static constexpr double kPairMs = 30000;    // two underruns this close grow the target
    static constexpr double kFastMs = 3000;     // an underrun this soon after growing grows two steps
    static constexpr double kCleanMs = 30000;   // a clean stretch this long tries one step shorter
    static constexpr double kKeptMs = 300000;   // ... and this long to go below the kept target
    static constexpr double kRelapseMs = 60000; // an underrun this soon after shrinking doubles the stretch
    static constexpr double kMaxCleanMs = 16 * kCleanMs;

private:
    void Changed(double nowMs);
    double CleanMs(double nowMs) const;
    void Start(double nowMs);

    double FFixedMs;
    std::size_t FStep = 0;
    std::size_t FKeptStep = 0; // below this the kept target has not been tried
    bool FDescending = false;  // a first start, coming down from the safe target
    long FUnderruns = 0;
    double FChangedAt = 0;
    double FLastUnderrunAt = -1e18;
    bool FShrunk = false; // the last change made the target shorter
    double FGrewAt = -1e18;
    double FCleanMs = kCleanMs;
    double FSettledMs = 0;
    double FStartedAt = -1e18; // the first call: clean time counts from there
    double FLastTickAt = -1;
    double FRestMs = 0; // time at rest since the last change or underrun
};
