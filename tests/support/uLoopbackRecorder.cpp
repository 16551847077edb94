#include "support/uLoopbackRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kFrameBytes = 4; // 16-bit stereo
}

TLoopbackRecorder::~TLoopbackRecorder() {
    Stop();
}

bool TLoopbackRecorder::Available() {
    QFile cards(QStringLiteral("/proc/asound/cards"));
    return cards.open(QIODevice::ReadOnly) && cards.readAll().contains("Loopback");
}

bool TLoopbackRecorder::Start(int timeoutMs) {
    // The card's format is set by whichever side opens first, and ALSA's
    // "default" (dmix) plays 16-bit stereo at 48 kHz: recorded the same way.
    FProc.start(QStringLiteral("arecord"),
                {QStringLiteral("-q"), QStringLiteral("-D"), QStringLiteral("plughw:Loopback,1,0"),
                 QStringLiteral("-f"), QStringLiteral("S16_LE"), QStringLiteral("-c"), QStringLiteral("2"),
                 QStringLiteral("-r"), QString::number(Rate), QStringLiteral("-t"), QStringLiteral("raw"),
                 QStringLiteral("--buffer-time=100000"), QStringLiteral("--period-time=10000")});
    if (!FProc.waitForStarted(3000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && FProc.state() == QProcess::Running) {
        FProc.waitForReadyRead(50);
        Drain();
        if (FData.size() >= kFrameBytes * Rate / 20) {
            FData.clear();
            return true;
        }
    }
    return false;
}

void TLoopbackRecorder::Drain() {
    FData.append(FProc.readAllStandardOutput());
}

std::vector<float> TLoopbackRecorder::Samples() {
    FProc.waitForReadyRead(10);
    Drain();
    // The left channel, as float.
    std::vector<float> out(static_cast<std::size_t>(FData.size() / kFrameBytes));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v;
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

void TLoopbackRecorder::Clear() {
    Drain();
    FData.clear();
}

void TLoopbackRecorder::Stop() {
    if (FProc.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(FProc.processId()), SIGINT);
    if (!FProc.waitForFinished(2000)) {
        FProc.kill();
        FProc.waitForFinished(1000);
    }
}

QString TLoopbackRecorder::Errors() {
    return QString::fromLocal8Bit(FProc.readAllStandardError());
}
