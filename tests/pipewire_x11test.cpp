// Device 0 on PipeWire (a private session: pipewire, wireplumber,
// pipewire-pulse and a null sink): our own node is the first choice, plays,
// tells its quantum and xruns, goes inactive while nothing sounds and wakes at
// the next note, and comes back by itself when the daemon is killed and
// started again.

#include "app/uSoundSource.h"
#include "audio/uMidiOut.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Our node's state as the daemon sees it ("running", "idle", ...), empty when
// there is none.
QString NodeState() {
    const QJsonArray objects = QJsonDocument::fromJson(RunTool("pw-dump", {}).toUtf8()).array();
    for (const QJsonValue& o : objects) {
        const QJsonObject info = o.toObject().value("info").toObject();
        const QJsonObject props = info.value("props").toObject();
        if (props.value("node.name").toString() == "Brindlet" &&
            props.value("media.class").toString() == "Stream/Output/Audio")
            return info.value("state").toString();
    }
    return {};
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// The pitch of A4 played for 600 ms, as the null sink's monitor records it.
double PitchOfA4(TMidiOut& midi) {
    TSinkRecorder rec;
    if (!rec.Start()) return -1;
    QTest::qWait(200);
    rec.Clear();
    midi.SendShort(0, 0x90, 69, 100);
    QTest::qWait(600);
    midi.SendShort(0, 0x80, 69, 0);
    const std::vector<float> x = rec.Samples();
    rec.Stop();
    return x.size() > 4800 ? FundamentalHz(x, x.size() / 3, x.size(), TSinkRecorder::Rate) : 0;
}

class PipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qEnvironmentVariable("BRINDLET_SOUND_SERVER"), "pipewire")
            << "run under scripts/with-test-servers.sh --pipewire";
        TSynthSettings s; // the usual order of drivers
        s.Verbose = true;
        Engine.SetSettings(s);
    }
    TSynthEngine Engine; // device 0 while the test runs
};

TEST_F(PipeWire, OurNodeIsTheFirstChoiceAndTellsItsQuantum) {
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), "pipewire") << Engine.Warning().toStdString();
    EXPECT_EQ(Engine.Warning(), QString());
    ASSERT_TRUE(Engine.WaitLoaded(5000));
    EXPECT_NEAR(PitchOfA4(midi), 440.0, 440.0 * 0.02);

    const TAudioStatus s = Engine.AudioStatus();
    EXPECT_TRUE(s.Connected);
    EXPECT_TRUE(s.Adaptive);
    // The graph runs at the quantum our node asked for (the recorder asks for more).
    EXPECT_GE(s.Quantum, 16);
    EXPECT_LE(s.Quantum, 1024) << "the graph's default: node.latency did not reach it";
    EXPECT_EQ(s.Quantum & (s.Quantum - 1), 0) << s.Quantum;
    EXPECT_EQ(s.OutputKey, "pipewire:null") << "named by the sink it plays on";
    TSoundStatusDialog status(Engine, &midi);
    const QString text = status.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("音频驱动：pipewire"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("处理周期（quantum）：%1 帧").arg(s.Quantum)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("xrun 次数（自打开以来）："))) << text.toStdString();
    EXPECT_TRUE(Engine.StatusText().contains(QStringLiteral("周期 %1 帧").arg(s.Quantum)))
        << Engine.StatusText().toStdString();
}

// The status window tells the rate and quantum the graph runs at, which a
// desktop may force away from the synthesizer's own rate.
TEST_F(PipeWire, TheStatusTellsTheGraphsRateAndQuantum) {
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), "pipewire") << Engine.Warning().toStdString();
    ASSERT_TRUE(Engine.WaitLoaded(5000));
    const struct {
        const char* rate;
        const char* quantum;
        const char* expected[2];
    } cases[] = {
        {"96000", "1024", {"采样率：96000 Hz", "1024 帧（10.7 毫秒）"}},
        {"44100", "256", {"采样率：44100 Hz", "256 帧（5.8 毫秒）"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        RunTool("pw-metadata", {"-n", "settings", "0", "clock.force-rate", c.rate});
        RunTool("pw-metadata", {"-n", "settings", "0", "clock.force-quantum", c.quantum});
        midi.SendShort(0, 0x90, 69, 100); // the node runs while it sounds
        QString text;
        const bool shown = WaitFor(
            [&] {
                text = TSoundStatusDialog(Engine, &midi).Text();
                return text.contains(QString::fromUtf8(c.expected[0])) &&
                       text.contains(QString::fromUtf8(c.expected[1]));
            },
            5000);
        midi.SendShort(0, 0x80, 69, 0);
        EXPECT_TRUE(shown) << text.toStdString();
    }
    RunTool("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "0"});
    RunTool("pw-metadata", {"-n", "settings", "0", "clock.force-quantum", "0"});
}

TEST_F(PipeWire, TheNodeRestsWhileNothingSoundsAndTheNextNotePlays) {
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), "pipewire") << Engine.Warning().toStdString();
    ASSERT_TRUE(Engine.WaitLoaded(5000));
    EXPECT_TRUE(WaitFor([] { return NodeState() == "idle"; }, 3000))
        << "nothing sounded yet: " << NodeState().toStdString();
    EXPECT_NEAR(PitchOfA4(midi), 440.0, 440.0 * 0.02) << "the first note wakes the node";
    // The note and its reverb end within a few seconds; then the node rests again.
    EXPECT_TRUE(WaitFor([] { return NodeState() == "idle"; }, 8000)) << NodeState().toStdString();
    EXPECT_NEAR(PitchOfA4(midi), 440.0, 440.0 * 0.02) << "and wakes again";
}

pid_t DaemonPid() {
    QFile f(qEnvironmentVariable("BRINDLET_PIPEWIRE_PID_FILE"));
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

TEST_F(PipeWire, KilledMidNoteAndStartedAgainTheSoundIsBackWithinThreeSeconds) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("BRINDLET_PIPEWIRE_START"));
    TMidiOut midi;
    midi.Open();
    ASSERT_TRUE(Engine.WaitOutput(5000));
    ASSERT_EQ(Engine.AudioDriver(), "pipewire") << Engine.Warning().toStdString();
    ASSERT_TRUE(Engine.WaitLoaded(5000));
    ASSERT_NEAR(PitchOfA4(midi), 440.0, 440.0 * 0.02) << "no sound before the daemon went away";

    // Killed while a note sounds; a note played while it is gone must not sound later.
    midi.SendShort(0, 0x90, 69, 100);
    QTest::qWait(300);
    const pid_t daemon = DaemonPid();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    EXPECT_TRUE(WaitFor([] { return !TSynthEngine::Device0().AudioStatus().Connected; }, 2000))
        << "the loss went unnoticed";
    midi.SendShort(0, 0x80, 69, 0);
    midi.SendShort(0, 0x90, 72, 100);
    QTest::qWait(300);
    midi.SendShort(0, 0x80, 72, 0);
    for (int i = 0; i < 100 && ::kill(daemon, 0) == 0; ++i)
        QTest::qWait(20);

    QElapsedTimer back;
    back.start();
    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("BRINDLET_PIPEWIRE_START"), {}), 0);
    const bool connected = WaitFor([] { return TSynthEngine::Device0().AudioStatus().Connected; }, 5000);
    const qint64 ms = back.elapsed();
    std::printf("started again: playing again after %lld ms\n", ms);
    ASSERT_TRUE(connected);
    EXPECT_LE(ms, 3000);
    EXPECT_EQ(Engine.AudioDriver(), "pipewire");

    TSinkRecorder rec;
    ASSERT_TRUE(rec.Start());
    QTest::qWait(500);
    EXPECT_LT(Db(Rms(rec.Samples())), -80.0) << "what was played while the daemon was gone sounded late";
    rec.Stop();
    EXPECT_NEAR(PitchOfA4(midi), 440.0, 440.0 * 0.02);
    EXPECT_EQ(Engine.Warning(), QString()) << "the user is told nothing";
}

} // namespace
