// What the output level meter costs an idle piano: the whole program's CPU
// time over a stretch of silence with the meter on, against the same program
// with --no-meter, in alternating rounds of the same run; then the same while
// another program plays a tone, when the bar moves. Run under
// scripts/with-test-servers.sh (`make bench` does), which gives it an X
// server and a PulseAudio daemon with a null sink.
//
// METER_BENCH_SECONDS (10) the measured stretch; METER_BENCH_ROUNDS (3) rounds
// of each; METER_BENCH_SETTLE (4) seconds after start before measuring, so the
// SoundFont has loaded and the synthesizer's stream has gone to sleep.

#include "support/uTonePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// CPU time of every thread of a process, in nanoseconds (schedstat's first field).
double CpuNs(qint64 pid) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly)) total += f.readAll().split(' ').value(0).toDouble();
    }
    return total;
}

// Percent of one core the program used over the stretch; -1 when it did not run.
double IdleCpu(const QString& exe, const QStringList& args, int settle, int seconds) {
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(exe, args);
    if (!app.waitForStarted(5000)) return -1;
    QThread::sleep(settle);
    const double c0 = CpuNs(app.processId());
    QThread::sleep(seconds);
    const double c1 = CpuNs(app.processId());
    const bool ran = app.state() == QProcess::Running;
    app.terminate();
    app.waitForFinished(5000);
    return ran ? (c1 - c0) / (seconds * 1e9) * 100.0 : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::printf(
            "meter_idle_bench: needs scripts/with-test-servers.sh (an X server and a PulseAudio daemon)\n");
        return 0;
    }
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../brindlet");
    const int seconds = EnvInt("METER_BENCH_SECONDS", 10);
    const int rounds = EnvInt("METER_BENCH_ROUNDS", 3);
    const int settle = EnvInt("METER_BENCH_SETTLE", 4);
    std::vector<double> on, off;
    for (int r = 0; r < rounds; ++r) {
        on.push_back(IdleCpu(exe, {}, settle, seconds));
        off.push_back(IdleCpu(exe, {QStringLiteral("--no-meter")}, settle, seconds));
        std::printf("round %d: meter on %.3f %%, off %.3f %% of one core\n", r + 1, on.back(), off.back());
        std::fflush(stdout);
    }
    const double mOn = Median(on), mOff = Median(off);
    std::printf("idle CPU over %d s of silence, median of %d rounds: meter on %.3f %%, off %.3f %%; "
                "the meter adds %.3f %% of one core (on/off %.2fx; goal: adds <= 0.2 %%)\n",
                seconds, rounds, mOn, mOff, mOn - mOff, mOff > 0 ? mOn / mOff : 0.0);
    std::fflush(stdout);

    std::vector<double> playOn, playOff;
    for (int r = 0; r < rounds; ++r) {
        {
            TTonePlayer tone(SineTone(440, 0.33f, settle + seconds + 2)); // another program playing
            playOn.push_back(IdleCpu(exe, {}, settle, seconds));
        }
        {
            TTonePlayer tone(SineTone(440, 0.33f, settle + seconds + 2)); // another program playing
            playOff.push_back(IdleCpu(exe, {QStringLiteral("--no-meter")}, settle, seconds));
        }
    }
    const double pOn = Median(playOn), pOff = Median(playOff);
    std::printf("CPU over %d s while another program plays a tone, median of %d rounds: meter on %.3f %%, "
                "off %.3f %%; the moving bar costs %.3f %% of one core\n",
                seconds, rounds, pOn, pOff, pOn - pOff);
    return 0;
}
