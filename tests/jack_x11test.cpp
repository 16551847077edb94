// Device 0 on JACK: with a server (jackd on its dummy backend) our client is
// "Brindlet" with its outputs on the system's playback ports, at the server's
// rate; without one the default driver plays, and the user is told once.
#include "audio/uMidiOut.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks how the sound engine behaves when JACK is the one driver asked for, with and without a
// server. The fixture sets the engine up before a test opens TMidiOut, and the server is chosen
// through JACK_DEFAULT_SERVER, which the client library reads from the environment. Names carry a
// label and the process id, so parallel runs do not meet on one server and a "none" name finds
// nobody. Two tests use the engine in this process; the last starts the whole program and counts
// its windows.
QString ServerName(const char* what) {
    return QStringLiteral("brindlet-%1-%2").arg(what).arg(QCoreApplication::applicationPid());
}

class Jack : public ::testing::Test {
protected:
    void SetUp() override {
        TSynthSettings s;
        s.Drivers = {QStringLiteral("jack")};
        Engine.SetSettings(s);
    }
    // The test's own TMidiOut is already gone when this runs, so the server is stopped after its
    // client. The variable belongs to the whole process and would otherwise carry over into the
    // next test.
    void TearDown() override {
        if (Server.state() != QProcess::NotRunning) {
            Server.terminate();
            Server.waitForFinished(5000);
        }
        qunsetenv("JACK_DEFAULT_SERVER");
    }
    // jackd on its dummy backend, under a name of this test's own.
    bool StartServer(const QString& name, int rate) {
        // Set before the engine opens its output, so that the client in this process looks for
        // this server and not for one the user runs.
        qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
        Server.setProcessChannelMode(QProcess::MergedChannels);
        Server.start("jackd",
                     {"--no-realtime", "-n", name, "-d", "dummy", "-r", QString::number(rate), "-p", "256"});
        if (!Server.waitForStarted(5000)) return false;
        // A started process is not yet a ready server. Its playback port is polled up to 100
        // times, 50 ms apart, so at least 5 s pass before giving up.
        for (int i = 0; i < 100; ++i) {
            if (RunTool("jack_lsp", {"-s", name}).contains("system:playback_1")) return true;
            QTest::qWait(50);
        }
        return false;
    }

    TSynthEngine Engine; // device 0 while the test runs
    QProcess Server;
};

TEST_F(Jack, OurOutputsAreConnectedToThePlaybackPortsAtTheServersRate) {
    const QString name = ServerName("up");
    ASSERT_TRUE(StartServer(name, 44100)) << Server.readAll().toStdString();
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(10000));
    ASSERT_EQ(Engine.AudioDriver(), QStringLiteral("jack")) << Engine.Warning().toStdString();
    EXPECT_EQ(Engine.Warning(), QString());
    EXPECT_EQ(Engine.AudioStatus().SampleRate, 44100) << "a synthesizer at another rate plays out of tune";
    // With -c, jack_lsp prints a port's connections indented beneath it. The patterns below
    // therefore want the playback port right after our output, left on 1 and right on 2.
    const QString ports = RunTool("jack_lsp", {"-s", name, "-c"});
    std::printf("jack_lsp -c:\n%s", qPrintable(ports));
    EXPECT_TRUE(ports.contains(QRegularExpression("Brindlet:left\\n\\s+system:playback_1")))
        << ports.toStdString();
    EXPECT_TRUE(ports.contains(QRegularExpression("Brindlet:right\\n\\s+system:playback_2")))
        << ports.toStdString();
}

TEST_F(Jack, WithoutAServerTheDefaultDriverPlaysAndSaysSoOnce) {
    ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
    qputenv("JACK_DEFAULT_SERVER", ServerName("none").toUtf8());
    QElapsedTimer t;
    t.start();
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(10000));
    std::printf("device 0 opened without a JACK server in %lld ms\n", t.elapsed());
    EXPECT_EQ(Engine.AudioDriver(), QStringLiteral("pulseaudio"));
    const QString warning = Engine.Warning();
    // The warning has to name both the driver now in use and the reason, that the JACK server is
    // not running.
    EXPECT_TRUE(warning.contains(QStringLiteral("已改用 pulseaudio"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("JACK 服务器没有运行"))) << warning.toStdString();
}

TEST_F(Jack, TheProgramWithoutAServerOpensItsWindowWithOneMessage) {
    ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment alone; this process keeps its own.
    env.insert("JACK_DEFAULT_SERVER", ServerName("none"));
    // A settings folder named after this process keeps the user's saved settings out of the
    // result.
    env.insert("XDG_CONFIG_HOME", QDir::tempPath() + "/" + ServerName("config"));
    app.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    app.start(BRINDLET_EXE, {"--audio-driver", "jack"});
    ASSERT_TRUE(app.waitForStarted());
    const QStringList first = WindowsOf(app.processId());
    const qint64 ms = t.elapsed();
    std::printf("first window after %lld ms\n", ms);
    QTest::qWait(1500); // time for a second message, if there were one
    const QStringList windows = WindowsOf(app.processId());
    // The titles are read while the program still runs, since its windows vanish with it. They
    // serve the failure message below.
    QStringList names;
    for (const QString& id : windows)
        names.append(RunTool("xdotool", {"getwindowname", id}).trimmed());
    app.kill();
    app.waitForFinished();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(windows.size(), 2) << "the main window and one message box: " << names.join(", ").toStdString();
}

} // namespace
