// The sound server going away under the running program and coming back: the
// program keeps running, tells the user nothing in a box, drops what was
// played meanwhile and plays again on its own.

#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

pid_t ServerPid() {
    QFile f(qEnvironmentVariable("BRINDLET_PULSE_PID_FILE"));
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

TEST(SoundServer, KilledMidNoteAndStartedAgainThePianoPlaysAgainWithinThreeSeconds) {
    ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("BRINDLET_PULSE_START"));
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(BRINDLET_EXE), {QStringLiteral("--verbose")});
    ASSERT_TRUE(app.waitForStarted());
    const QStringList windows = WindowsOf(app.processId());
    ASSERT_EQ(windows.size(), 1) << "a message at start-up";
    QTest::qWait(500);
    const QPoint a4 = PianoKeyOnScreen(windows.first(), QStringLiteral("A4"));
    ASSERT_NEAR(PitchOfHold(a4), 440.0, 440.0 * 0.02) << "no sound before the server went away";

    // Killed while A4 sounds; a key pressed while it is gone must not sound later.
    RunTool("xdotool", {"mousemove", QString::number(a4.x()), QString::number(a4.y())});
    RunTool("xdotool", {"mousedown", "1"});
    QTest::qWait(300);
    const pid_t server = ServerPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    QTest::qWait(300);
    RunTool("xdotool", {"mouseup", "1"});
    RunTool("xdotool", {"click", "1"});
    QTest::qWait(700);
    ASSERT_EQ(app.state(), QProcess::Running) << "the program ended with the server";
    for (int i = 0; i < 100 && ::kill(server, 0) == 0; ++i)
        QTest::qWait(20); // gone, or a new one refuses to start

    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("BRINDLET_PULSE_START"), {}), 0);
    QElapsedTimer back;
    back.start();
    QString said;
    while (back.elapsed() < 3000 && !said.contains("playing again")) {
        app.waitForReadyRead(50);
        said += QString::fromUtf8(app.readAll());
    }
    EXPECT_LE(back.elapsed(), 3000) << said.toStdString();

    TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    QTest::qWait(500);
    EXPECT_LT(Db(Rms(rec.Samples())), -80.0) << "what was played while the server was gone sounded late";
    rec.Stop();
    EXPECT_NEAR(PitchOfHold(a4), 440.0, 440.0 * 0.02) << said.toStdString();

    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_LE(WindowsOf(app.processId(), 0).size(), 2) << "more than one message reached the user";
    app.terminate();
    app.waitForFinished(5000);
}

} // namespace
