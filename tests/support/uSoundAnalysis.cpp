/*
 * Measures level, duration and pitch on plain sample vectors, keeping no state between calls.
 * Analyse finds the loud span with Rms and Db, then hands it to FundamentalHz, which takes a
 * coarse pitch from AutocorrelationHz and refines it by probing nearby frequencies with Magnitude.
 * A pitch of 0 means none was found.
 */
#include "uSoundAnalysis.h"

#include <algorithm>
#include <cmath>

double Rms(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(end - begin));
}

double Db(double rms) {
    // A finite floor for digital silence, so levels can still be compared and subtracted.
    return rms > 0 ? 20.0 * std::log10(rms) : -400.0;
}

namespace {

// The shortest lag whose autocorrelation comes close to the best one, so a
// period is not mistaken for two; 0 when nothing is periodic.
double AutocorrelationHz(const float* s, std::size_t n, int rate, double minHz, double maxHz) {
    const int minLag = std::max(2, int(rate / maxHz));
    const int maxLag = int(rate / minHz) + 1;
    if (n < std::size_t(2 * maxLag)) return 0.0;
    // The largest index read below is (m - 1) + (maxLag + 1) = n - 1, and every lag sums the same
    // number of products.
    const std::size_t m = n - std::size_t(maxLag) - 1;
    double energy = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        energy += double(s[i]) * s[i];
    if (energy <= 0.0) return 0.0;
    std::vector<double> r(std::size_t(maxLag) + 2, 0.0);
    // One lag beyond the range on either side gives the peak test its neighbours.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i)
            sum += double(s[i]) * s[i + std::size_t(lag)];
        r[std::size_t(lag)] = sum / energy;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[std::size_t(lag)]);
    if (best < 0.3) return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[std::size_t(lag - 1)], b = r[std::size_t(lag)], c = r[std::size_t(lag + 1)];
        if (b >= 0.9 * best && b >= a && b >= c) {
            const double denom = a - 2 * b + c;
            // Vertex of the parabola through the three points, for a period between whole samples:
            // 0.8, 1.0, 0.9 give a shift of about 0.17 towards c.
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}

// Magnitude of the Hann-windowed spectrum at one frequency (Goertzel).
double Magnitude(const float* s, std::size_t n, int rate, double hz) {
    const double w = 2.0 * M_PI * hz / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        const double s0 = hann * s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can take the power just below zero, hence the clamp before the root.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2));
}

} // namespace

double FundamentalHz(const std::vector<float>& x, std::size_t begin, std::size_t end, int rate, double minHz,
                     double maxHz) {
    end = std::min(end, x.size());
    if (begin >= end) return 0.0;
    const float* s = x.data() + begin;
    const std::size_t n = end - begin;
    // The period first; then the partial it belongs to, whose frequency a
    // string's stretched overtones would otherwise pull up.
    const double coarse = AutocorrelationHz(s, n, rate, minHz, maxHz);
    if (coarse <= 0.0) return 0.0;
    double best = 0.0, bestHz = coarse;
    // About 240 probes, each a pass over all n samples, so the cost grows with the span; around
    // 440 Hz they run from 413.6 to 466.4 in steps of 0.22.
    for (double hz = coarse * 0.94; hz <= coarse * 1.06; hz += coarse * 0.0005) {
        const double m = Magnitude(s, n, rate, hz);
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

THeard Analyse(const std::vector<float>& x, int rate, std::size_t pitchSamples) {
    THeard h;
    const std::size_t step = std::size_t(rate) / 100;
    std::size_t first = x.size(), last = 0;
    // A quiet gap adds nothing to Seconds but stays inside the span from first to last.
    for (std::size_t i = 0; i + step <= x.size(); i += step)
        if (Db(Rms(x, i, i + step)) > -40) {
            first = std::min(first, i);
            last = i + step;
            h.Seconds += 0.01;
        }
    if (last <= first) return h;
    if (pitchSamples > 0) {
        // Capping half keeps the window inside the loud span: 4800 to 52800 with 9600 pitchSamples
        // becomes 24000 to 33600.
        const std::size_t middle = (first + last) / 2, half = std::min(pitchSamples / 2, (last - first) / 2);
        first = middle - half;
        last = middle + half;
    }
    h.Hz = FundamentalHz(x, first, last, rate);
    return h;
}
