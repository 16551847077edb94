#pragma once
// Measurements on rendered or recorded sound, for the sound tests.

#include <cstddef>
#include <vector>

// Root mean square of samples [begin, end).
double Rms(const std::vector<float>& x, std::size_t begin, std::size_t end);
inline double Rms(const std::vector<float>& x) { return Rms(x, 0, x.size()); }
double Db(double rms);

// Fundamental frequency of the samples [begin, end) found by autocorrelation
// between minHz and maxHz: the shortest lag whose correlation comes close to
// the best one (so a period is not mistaken for two), refined by a parabola
// through its neighbours. 0 when there is no periodic sound.
double FundamentalHz(const std::vector<float>& x, std::size_t begin, std::size_t end, int rate,
                     double minHz = 50.0, double maxHz = 2000.0);
