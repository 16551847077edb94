/*
 * Turns the raw output of arecord into float samples. Start returns once sound data flows and
 * drops what came until then; Samples and RecordFor then drain the pipe into the shared buffer and
 * convert all of it, so a later call returns the earlier samples again unless the buffer is
 * cleared.
 */
#include "support/uLoopbackRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kFrameBytes = 4; // 16-bit stereo
}

bool TLoopbackRecorder::Available() {
    QFile cards(QStringLiteral("/proc/asound/cards"));
    return cards.open(QIODevice::ReadOnly) && cards.readAll().contains("Loopback");
}

bool TLoopbackRecorder::Start(int timeoutMs) {
    // The card's format is set by whichever side opens first, and ALSA's
    // "default" (dmix) plays 16-bit stereo at 48 kHz: recorded the same way.
    if (!Launch(QStringLiteral("arecord"),
                {QStringLiteral("-q"), QStringLiteral("-D"), QStringLiteral("plughw:Loopback,1,0"),
                 QStringLiteral("-f"), QStringLiteral("S16_LE"), QStringLiteral("-c"), QStringLiteral("2"),
                 QStringLiteral("-r"), QString::number(Rate), QStringLiteral("-t"), QStringLiteral("raw"),
                 QStringLiteral("--buffer-time=100000"), QStringLiteral("--period-time=10000")}))
        return false;
    QElapsedTimer t;
    t.start();
    // An arecord that exits, for instance because the device can't be opened, ends the wait before
    // the timeout.
    while (t.elapsed() < timeoutMs && FProc.state() == QProcess::Running) {
        FProc.waitForReadyRead(50);
        Drain();
        // 4 bytes * 48000 / 20 is 9600 bytes, or 0.05 s of sound.
        if (FData.size() >= kFrameBytes * Rate / 20) {
            FData.clear();
            return true;
        }
    }
    return false;
}

std::vector<float> TLoopbackRecorder::Samples() {
    FProc.waitForReadyRead(10);
    Drain();
    // The left channel, as float.
    std::vector<float> out(static_cast<std::size_t>(FData.size() / kFrameBytes));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v;
        // The left sample is the first two bytes of each frame; an incomplete last frame was
        // already left out by the division above.
        std::memcpy(&v, FData.constData() + i * kFrameBytes, sizeof v);
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

std::vector<float> TLoopbackRecorder::RecordFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(10);
        Drain();
    }
    return Samples();
}
