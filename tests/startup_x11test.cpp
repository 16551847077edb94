// The program's start against sound servers that misbehave: its window comes
// at its usual time whatever the server does.

#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
        ASSERT_TRUE(Config.isValid());
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("XDG_CONFIG_HOME", Config.path());
    }
    void TearDown() override {
        if (App.state() != QProcess::NotRunning) {
            App.kill();
            App.waitForFinished();
        }
        if (Stopped > 0) kill(Stopped, SIGCONT);
    }

    // The test's PulseAudio daemon, stopped: it takes connections and never answers.
    void StopServer() {
        QFile f(qEnvironmentVariable("BRINDLET_PULSE_PID_FILE"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no pid file of the test's PulseAudio";
        Stopped = f.readAll().trimmed().toInt();
        ASSERT_GT(Stopped, 0);
        ASSERT_EQ(kill(Stopped, SIGSTOP), 0);
    }

    // The latency target kept in the settings file, 0 when there is none.
    double KeptMs() const {
        QFile f(Config.path() + "/brindlet/brindlet.conf");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QRegularExpression line("\\[latency\\]\\s*\\n[^=\\n]+=([0-9.]+)");
        const auto m = line.match(QString::fromUtf8(f.readAll()));
        return m.hasMatch() ? m.captured(1).toDouble() : 0;
    }

    // The --verbose lines of the audio output so far: target and underruns.
    struct TAudioLine {
        double TargetMs;
        long Underruns;
    };
    QList<TAudioLine> AudioLines() {
        Stderr += QString::fromUtf8(App.readAllStandardError());
        QList<TAudioLine> lines;
        const QRegularExpression re("audio: target ([0-9.]+) ms, latency [0-9.]+ ms, underruns ([0-9]+)");
        for (auto it = re.globalMatch(Stderr); it.hasNext();) {
            const auto m = it.next();
            lines.append({m.captured(1).toDouble(), m.captured(2).toLong()});
        }
        return lines;
    }

    void Start() {
        Stderr.clear();
        App.setProcessEnvironment(Env);
        App.start(BRINDLET_EXE, {"--verbose"});
        ASSERT_TRUE(App.waitForStarted());
        ASSERT_FALSE(WindowsOf(App.processId()).isEmpty());
    }
    void Stop() {
        App.kill();
        App.waitForFinished();
    }

    QTemporaryDir Config;
    QString Stderr;
    QProcessEnvironment Env;
    QProcess App;
    pid_t Stopped = 0;
};

TEST_F(Startup, AHungSoundServerDelaysNeitherTheWindowNorTheKeys) {
    StopServer();
    App.setProcessEnvironment(Env);
    QElapsedTimer t;
    t.start();
    App.start(BRINDLET_EXE, {});
    ASSERT_TRUE(App.waitForStarted());
    // Before, the audio output's ALSA fallback waited about 30 s for the
    // server inside the window's construction.
    const QStringList first = WindowsOf(App.processId(), 8000);
    std::printf("first window after %lld ms with the sound server stopped\n", t.elapsed());
    ASSERT_FALSE(first.isEmpty()) << "no window while the sound server hangs";
    // The keys are read: a typed key reaches the program without it stalling.
    RunTool("xdotool", {"key", "--delay", "50", "q", "w", "e"});
    QTest::qWait(2500); // the stream's and the meter's own time-outs pass meanwhile
    const QStringList windows = WindowsOf(App.processId());
    QStringList names;
    for (const QString& id : windows)
        names.append(RunTool("xdotool", {"getwindowname", id}).trimmed());
    EXPECT_LE(windows.size(), 2) << "the main window and one message at most: "
                                 << names.join(", ").toStdString();
    EXPECT_EQ(App.state(), QProcess::Running);
}

TEST_F(Startup, ASecondStartBeginsAtTheTargetTheFirstSettledOn) {
    const QStringList chord{"q", "w", "e", "r", "t", "y"};
    Start();
    // A first start plays from a safe length; a few seconds of clean play settle it.
    RunTool("xdotool", QStringList{"keydown"} + chord);
    const bool kept = WaitFor([&] { return KeptMs() > 0; }, 20000);
    RunTool("xdotool", QStringList{"keyup"} + chord);
    Stop();
    ASSERT_TRUE(kept) << "nothing kept: " << Stderr.toStdString();
    const double keptMs = KeptMs();
    ASSERT_FALSE(AudioLines().isEmpty()) << Stderr.toStdString();
    EXPECT_EQ(AudioLines().front().TargetMs, 20.0) << "a first start begins at a safe length";

    Start();
    RunTool("xdotool", QStringList{"keydown"} + chord);
    QTest::qWait(1200);
    RunTool("xdotool", QStringList{"keyup"} + chord);
    const QList<TAudioLine> lines = AudioLines();
    Stop();
    std::printf("kept %.1f ms; second start: %s", keptMs, qPrintable(Stderr));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().TargetMs, keptMs) << "the second start begins at the kept target";
    EXPECT_EQ(lines.back().Underruns, 0) << "an underrun in the second start's first second";
}

} // namespace
