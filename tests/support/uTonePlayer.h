#pragma once
// Another program playing a tone into the sound server, for as long as the
// player lives: pacat, mono float samples at 48 kHz, with a player's usual
// 50 ms latency (a 2 s buffer would keep the null sink rendering in 2 s
// blocks, and its monitor would hear nothing new for as long).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

class TTonePlayer {
public:
    static constexpr int Rate = 48000;
    // On the sink named, or on the server's default one.
    explicit TTonePlayer(const std::vector<float>& samples, const QString& sink = {});
    ~TTonePlayer();
    TTonePlayer(const TTonePlayer&) = delete;
    TTonePlayer& operator=(const TTonePlayer&) = delete;

private:
    QTemporaryDir FDir;
    QProcess FProc;
};

// A sine of that frequency and peak.
std::vector<float> SineTone(double hz, float amplitude, double seconds);
// A tone a quarter of the sample rate: its samples are exactly 0, a, 0, -a,
// so its peak is exactly the amplitude.
std::vector<float> QuarterRateTone(float amplitude, double seconds);
