// The program's start against sound servers that misbehave: its window comes
// at its usual time whatever the server does.

#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

    QTemporaryDir Config;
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

} // namespace
