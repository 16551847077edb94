#include "uSoundAnalysis.h"

#include <algorithm>
#include <cmath>

double Rms(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(end - begin));
}

double Db(double rms) { return rms > 0 ? 20.0 * std::log10(rms) : -400.0; }

double FundamentalHz(const std::vector<float>& x, std::size_t begin, std::size_t end, int rate,
                     double minHz, double maxHz) {
    end = std::min(end, x.size());
    const int minLag = int(rate / maxHz);
    const int maxLag = int(rate / minHz) + 1;
    if (begin >= end || end - begin < std::size_t(2 * maxLag))
        return 0.0;
    const std::size_t n = end - begin - std::size_t(maxLag);
    const float* s = x.data() + begin;
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        energy += double(s[i]) * s[i];
    if (energy <= 0.0)
        return 0.0;
    std::vector<double> r(std::size_t(maxLag) + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += double(s[i]) * s[i + std::size_t(lag)];
        r[std::size_t(lag)] = sum / energy;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[std::size_t(lag)]);
    if (best < 0.3)
        return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[std::size_t(lag - 1)], b = r[std::size_t(lag)], c = r[std::size_t(lag + 1)];
        if (b >= 0.9 * best && b >= a && b >= c) {
            const double denom = a - 2 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}
