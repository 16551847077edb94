/*
 * Records the monitor of the test sink through parec. Start must succeed before Samples means
 * anything: it discards the data of the warm-up, and Samples then returns everything gathered
 * since, without using it up.
 */
#include "support/uSinkRecorder.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstring>

bool TSinkRecorder::Available() {
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") ||
           !qEnvironmentVariableIsEmpty("BRINDLET_TEST_PULSE_SERVER");
}

bool TSinkRecorder::Start(int timeoutMs) {
    const QString sink = qEnvironmentVariable("BRINDLET_TEST_SINK", QStringLiteral("null"));
    const QString server =
        qEnvironmentVariable("BRINDLET_TEST_PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    if (!Launch(QStringLiteral("parec"),
                {QStringLiteral("--server=") + server, QStringLiteral("-d"),
                 sink + QStringLiteral(".monitor"), QStringLiteral("--rate=48000"),
                 QStringLiteral("--channels=1"), QStringLiteral("--format=float32le"),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")}))
        return false;
    // Full rate: at least 0.2 s of samples arriving within 0.3 s.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // Each round counts from zero, so a slow trickle can't add up to the threshold over
        // several rounds.
        FData.clear();
        QElapsedTimer window;
        window.start();
        while (window.elapsed() < 300) {
            FProc.waitForReadyRead(50);
            Drain();
        }
        // 4 bytes * 48000 / 5 is 38400 bytes, the 0.2 s asked for.
        if (FData.size() >= int(sizeof(float)) * Rate / 5) {
            FData.clear();
            return true;
        }
    }
    return false;
}

std::vector<float> TSinkRecorder::Samples() {
    FProc.waitForReadyRead(20);
    Drain();
    // The division drops a float that has only partly arrived: 10 bytes give 2 samples, and the
    // rest stays in the buffer for the next call.
    std::vector<float> out(static_cast<std::size_t>(FData.size()) / sizeof(float));
    std::memcpy(out.data(), FData.constData(), out.size() * sizeof(float));
    return out;
}
