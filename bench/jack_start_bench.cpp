// Start-up with JACK asked for and no JACK server: the time from starting the
// program to its first window, beside a start with the default driver in the
// same run, and how many windows it shows (the main window and one message).
// Needs an X server and a sound server: make bench runs it under
// scripts/with-test-servers.sh.
// Usage: jack_start_bench [runs] [path to brindlet]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QStringList WindowsOf(qint64 pid) {
    QProcess p;
    p.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    p.waitForFinished(5000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList() : out.split('\n');
}

struct TStart {
    double Ms = -1;
    int Windows = 0;
};

TStart StartOnce(const QString& exe, const QStringList& args) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("JACK_DEFAULT_SERVER", "brindlet-bench-no-server");
    env.insert("XDG_CONFIG_HOME", QDir::tempPath() + "/brindlet-bench-config");
    app.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    app.start(exe, args);
    TStart r;
    if (!app.waitForStarted(5000)) return r;
    while (t.elapsed() < 15000) {
        if (!WindowsOf(app.processId()).isEmpty()) {
            r.Ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(10);
    }
    QThread::msleep(1500); // a second message would be up by now
    r.Windows = int(WindowsOf(app.processId()).size());
    app.kill();
    app.waitForFinished(5000);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString exe =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath() + "/../brindlet";
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no DISPLAY: run under scripts/with-test-servers.sh\n");
        return 0;
    }
    std::vector<double> jack, plain;
    int jackWindows = 0, plainWindows = 0;
    for (int i = 0; i < runs; ++i) { // interleaved, so both see the same machine
        const TStart a = StartOnce(exe, {"--audio-driver", "jack"});
        const TStart b = StartOnce(exe, {});
        jack.push_back(a.Ms);
        plain.push_back(b.Ms);
        jackWindows = std::max(jackWindows, a.Windows);
        plainWindows = std::max(plainWindows, b.Windows);
    }
    std::sort(jack.begin(), jack.end());
    std::sort(plain.begin(), plain.end());
    const double j = jack[jack.size() / 2], p = plain[plain.size() / 2];
    std::printf(
        "first window, median of %d: --audio-driver jack without a server %.0f ms (max %.0f, %d windows), "
        "default driver %.0f ms (max %.0f, %d windows); ratio %.2f\n",
        runs, j, jack.back(), jackWindows, p, plain.back(), plainWindows, p > 0 ? j / p : 0.0);
    return 0;
}
