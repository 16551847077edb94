#pragma once
// Measurements on rendered or recorded sound, for the sound tests.

#include <cstddef>
#include <vector>

// Root mean square of samples [begin, end).
double Rms(const std::vector<float>& x, std::size_t begin, std::size_t end);
inline double Rms(const std::vector<float>& x) {
    return Rms(x, 0, x.size());
}
double Db(double rms);

// Fundamental frequency of the samples [begin, end) between minHz and maxHz:
// the period by autocorrelation, then the strongest spectral peak within 6% of
// it, to 0.05%. 0 when there is no periodic sound.
double FundamentalHz(const std::vector<float>& x, std::size_t begin, std::size_t end, int rate,
                     double minHz = 50.0, double maxHz = 2000.0);

// How long a recording stays above -40 dBFS, in 10 ms steps, and its pitch over
// that span; over at most pitchSamples around its middle when given (the pitch
// estimate is slow under emulation).
struct THeard {
    double Seconds = 0;
    double Hz = 0;
};
THeard Analyse(const std::vector<float>& x, int rate, std::size_t pitchSamples = 0);
