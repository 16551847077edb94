/*
 * Derives a tempo from a sliding window of tap times.
 */
#include "app/uTapTempo.h"

#include <algorithm>
#include <cmath>

int TTapTempo::Tap(std::int64_t Ns) {
    // A repeated or backward time also restarts, keeping mean above zero.
    if (!FTaps.empty() && (Ns - FTaps.back() > kRestNs || Ns <= FTaps.back())) FTaps.clear();
    FTaps.push_back(Ns);
    if (FTaps.size() > kTaps) FTaps.erase(FTaps.begin());
    if (FTaps.size() < 2) return 0;
    const double mean = double(FTaps.back() - FTaps.front()) / double(FTaps.size() - 1);
    return std::clamp(int(std::lround(60e9 / mean)), kMinBpm, kMaxBpm);
}
