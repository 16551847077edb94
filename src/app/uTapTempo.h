#pragma once
// A tempo from taps: the mean of the intervals between the last taps, in beats
// a minute, within the metronome's range. A pause of more than kRestNs begins
// a new series.

#include <cstdint>
#include <vector>

class TTapTempo {
public:
    static constexpr int kMinBpm = 30, kMaxBpm = 300;
    static constexpr std::int64_t kRestNs = 2'500'000'000; // longer than a beat at 30 a minute
    static constexpr std::size_t kTaps = 8;                // the mean of the last seven intervals

    // A tap at Ns (a monotonic clock); the tempo so far, 0 after a single tap.
    int Tap(std::int64_t Ns);

private:
    std::vector<std::int64_t> FTaps;
};
