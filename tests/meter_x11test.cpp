// The output level meter against the test PulseAudio daemon: tones of known
// peaks played into its null sink, the server killed and started again, the
// default output changed, and the bar of the real window.

#include "app/uMain.h"
#include "audio/uAudioVol.h"
#include "audio/uMidiOut.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uTestWindow.h"
#include "support/uTonePlayer.h"
#include "support/uWaitFor.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

// A tone whose peak is exact, played as another program plays it; on the
// null sink unless another is named.
class TTone : public TTonePlayer {
public:
    TTone(float amplitude, double seconds, const QString& sink = QStringLiteral("null"))
        : TTonePlayer(QuarterRateTone(amplitude, seconds), sink) {}
};

// A second null sink, made the default output while it lives.
class TDefaultSink {
public:
    explicit TDefaultSink(const QString& name, const QString& format = QStringLiteral("s16le")) {
        QProcess p;
        p.start("pactl",
                {"load-module", "module-null-sink", "sink_name=" + name, "rate=48000", "format=" + format});
        p.waitForFinished(5000);
        FModule = QString::fromUtf8(p.readAllStandardOutput().trimmed());
        Ok = !FModule.isEmpty() && QProcess::execute("pactl", {"set-default-sink", name}) == 0;
    }
    ~TDefaultSink() {
        QProcess::execute("pactl", {"set-default-sink", "null"});
        if (!FModule.isEmpty()) QProcess::execute("pactl", {"unload-module", FModule});
    }
    bool Ok = false;

private:
    QString FModule;
};

// The highest volume the meter shows within ms milliseconds.
int HighestFor(int ms) {
    QElapsedTimer t;
    t.start();
    int high = 0;
    while (t.elapsed() < ms) {
        high = std::max<int>(high, GetOSVolume());
        QTest::qWait(5);
    }
    return high;
}

pid_t ServerPid() {
    QFile f(qEnvironmentVariable("BRINDLET_PULSE_PID_FILE"));
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
}

void KillServer() {
    const pid_t server = ServerPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    for (int i = 0; i < 100 && ::kill(server, 0) == 0; ++i)
        QTest::qWait(20);
}

void StartServer() {
    ASSERT_EQ(QProcess::execute(qEnvironmentVariable("BRINDLET_PULSE_START"), {}), 0);
    ASSERT_TRUE(WaitFor([] { return QProcess::execute("pactl", {"info"}) == 0; }, 5000));
}

class Meter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(TSinkRecorder::Available()) << "run under scripts/with-test-servers.sh";
        InitOSVolume();
    }
    void SetUp() override {
        SetExceptionSink([this](const QString& text) { FShown << text; });
        // Whatever an earlier test played has faded.
        ASSERT_TRUE(WaitFor([] { return GetOSVolume() == 0; }, 3000));
    }
    void TearDown() override { SetExceptionSink({}); }

    QStringList FShown;
};

TEST_F(Meter, ShowsThePeakOfWhatTheSinkPlays) {
    // A sink of float samples keeps a full-scale tone's -1.0 (16-bit ones
    // make it -32767, which reads 65533).
    TDefaultSink sink(QStringLiteral("float"), QStringLiteral("float32le"));
    ASSERT_TRUE(sink.Ok);
    QTest::qWait(300);
    struct Case {
        float amplitude;
        int low, high;
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {1.0f, 65535, 65535},
        {0.5f, 32768 - 300, 32768 + 300},
    };
    for (const Case& c : cases) {
        {
            TTone tone(c.amplitude, 1.5, QStringLiteral("float"));
            const int v = HighestFor(1000);
            EXPECT_GE(v, c.low) << "amplitude " << c.amplitude;
            EXPECT_LE(v, c.high) << "amplitude " << c.amplitude;
        }
        ASSERT_TRUE(WaitFor([] { return GetOSVolume() == 0; }, 4000)) << "the tone did not end";
    }
}

TEST_F(Meter, SaysWhenTheOutputFallsSilentAndWhenItPlaysAgain) {
    EXPECT_FALSE(OSVolumeSounding());
    std::atomic<int> changes{0};
    {
        TOSVolumeListener listener([&](bool) { ++changes; });
        {
            TTone tone(0.5f, 1.0);
            EXPECT_TRUE(WaitFor([] { return OSVolumeSounding(); }, 3000));
        }
        EXPECT_TRUE(WaitFor([] { return !OSVolumeSounding(); }, 4000));
        EXPECT_EQ(GetOSVolume(), 0);
    } // the change is seen before it is told: ending the listener waits for the call under way
    EXPECT_EQ(changes.load(), 2);
}

TEST_F(Meter, ServerGoneReadsZeroRaisesNothingAndComesBackOnItsOwn) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("BRINDLET_PULSE_START"));
    {
        TTone tone(0.5f, 20);
        ASSERT_GT(HighestFor(1000), 30000);
        KillServer();
        QTest::qWait(300);
        EXPECT_EQ(GetOSVolume(), 0) << "the last peak stayed on the bar";
        EXPECT_EQ(GetOSPeak(), 0.0f);
    }
    StartServer();
    QElapsedTimer back;
    back.start();
    TTone tone(0.5f, 5);
    EXPECT_TRUE(WaitFor([] { return GetOSVolume() > 30000; }, 3000)) << "no level after the server came back";
    EXPECT_LE(back.elapsed(), 3000);
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join('\n').toStdString();
}

TEST_F(Meter, FollowsANewDefaultOutput) {
    TDefaultSink sink(QStringLiteral("other"));
    ASSERT_TRUE(sink.Ok);
    {
        TTone elsewhere(0.5f, 1.5, QStringLiteral("null"));
        EXPECT_EQ(HighestFor(800), 0) << "still reading the old default";
    }
    {
        // A new recorder on a new sink's monitor can wait a second or two for its first data.
        TTone here(0.5f, 3.5, QStringLiteral("other"));
        EXPECT_GT(HighestFor(3000), 30000) << "not reading the new default";
    }
}

// The real window: its bar follows the synthesizer's own notes, and its timer
// runs only while there is something to show.
// The main window with an empty key map, its synthesizer playing through the sound server.
class TWindow : public TTestWindow {
public:
    TWindow() {
        PlayOnSoundServer();
        WriteKeyMap("");
        Build();
    }
};

TEST_F(Meter, TheWindowsBarFollowsThePianoAndSleepsWhenSilentOrMinimised) {
    TWindow window;
    TMain& w = *window.Window;
    ASSERT_TRUE(WaitFor([&] { return w.OSVolBar() != nullptr; }, 3000))
        << "the meter connects in the background";
    ASSERT_NE(w.OSVolTime(), nullptr);
    QProgressBar* bar = w.OSVolBar();
    EXPECT_EQ(bar->height(), 8);
    EXPECT_EQ(bar->width(), w.centralWidget()->width());
    EXPECT_EQ(bar->geometry().bottom(), w.centralWidget()->height() - 1);
    EXPECT_EQ(w.OSVolTime()->interval(), 14);
    // A screen reader finds it by its name, with the level as its value.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8("输出电平"));
    ASSERT_NE(reader->valueInterface(), nullptr);
    EXPECT_GE(reader->valueInterface()->currentValue().toInt(), 0) << "a level outside the bar's range";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(WaitFor([&] { return !w.OSVolTime()->isActive(); }, 3000)) << "ticking in silence";

    ASSERT_TRUE(window.Engine.WaitLoaded(10000));
    ASSERT_EQ(window.Engine.AudioDriver(), QStringLiteral("pulseaudio"))
        << window.Engine.Warning().toStdString();
    w.MidOut()->setStress(127);
    int high = 0;
    w.MidOut()->SendShort(std::uint8_t(69));
    WaitFor(
        [&] {
            high = std::max(high, bar->value());
            return high > 1000;
        },
        5000);
    EXPECT_GT(high, 1000) << "the bar did not move with the note";
    EXPECT_TRUE(w.OSVolTime()->isActive());

    w.showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !w.OSVolTime()->isActive(); }, 2000)) << "ticking while minimised";
    w.showNormal();
    EXPECT_TRUE(WaitFor([&] { return w.OSVolTime()->isActive(); }, 2000));

    w.MidOut()->StopShort(std::uint8_t(69));
    w.MidOut()->Reset();
    EXPECT_TRUE(WaitFor([&] { return !w.OSVolTime()->isActive(); }, 15000))
        << "ticking after the piano fell silent";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(window.Reports.isEmpty()) << window.Reports.join('\n').toStdString();
}

} // namespace

namespace {

TEST_F(Meter, TheWindowsBarShowsNothingWhileTheServerIsAwayAndMovesAgainAfter) {
    TWindow window;
    TMain& w = *window.Window;
    ASSERT_TRUE(WaitFor([&] { return w.OSVolBar() != nullptr; }, 3000))
        << "the meter connects in the background";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        TTone tone(0.5f, 20);
        ASSERT_TRUE(WaitFor([&] { return w.OSVolBar()->value() > 30000; }, 3000));
        KillServer();
        EXPECT_TRUE(WaitFor([&] { return w.OSVolBar()->value() == 0; }, 1000)) << "the last level stayed";
        EXPECT_TRUE(WaitFor([&] { return !w.OSVolTime()->isActive(); }, 1000));
    }
    StartServer();
    TTone tone(0.5f, 5);
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(WaitFor([&] { return w.OSVolBar()->value() > 30000; }, 3000))
        << "no level after the server came back";
    EXPECT_LE(back.elapsed(), 3000);
    EXPECT_TRUE(window.Reports.isEmpty()) << window.Reports.join('\n').toStdString();
}

} // namespace
