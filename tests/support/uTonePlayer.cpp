/*
 * Plays samples through a pacat process, which reads them from a raw file in the player's
 * temporary folder, and generates test tones as sample vectors at the player's rate.
 */
#include "uTonePlayer.h"

#include <QFile>
#include <cmath>

TTonePlayer::TTonePlayer(const std::vector<float>& samples, const QString& sink) {
    QFile f(FDir.filePath(QStringLiteral("tone.raw")));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    // Closing flushes the buffered samples, so pacat finds the whole tone.
    f.close();
    QStringList args{QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=1"),
                     QStringLiteral("--latency-msec=50")};
    if (!sink.isEmpty()) args << QStringLiteral("-d") << sink;
    FProc.start(QStringLiteral("pacat"), args << f.fileName());
    FProc.waitForStarted(3000);
}

TTonePlayer::~TTonePlayer() {
    // Playback is cut off wherever it stands; the wait lets the process end before its folder is
    // removed.
    FProc.kill();
    FProc.waitForFinished(2000);
}

std::vector<float> SineTone(double hz, float amplitude, double seconds) {
    std::vector<float> x(std::size_t(TTonePlayer::Rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / TTonePlayer::Rate));
    return x;
}

std::vector<float> QuarterRateTone(float amplitude, double seconds) {
    std::vector<float> x(std::size_t(TTonePlayer::Rate * seconds));
    // Four samples make one cycle, 12 kHz at this rate, without sine rounding.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = i % 4 == 1 ? amplitude : i % 4 == 3 ? -amplitude : 0.0f;
    return x;
}
