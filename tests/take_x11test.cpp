// A take of real key presses: XTest presses and releases on the test X
// server, heard by the system-wide keyboard hook, recorded, saved and read
// back by another reader, come back with their notes, channels, velocities,
// order and times.

#include "app/uHook.h"
#include "app/uTakeControl.h"
#include "keys/uPolygon.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/winmm/uMidiOutObserver.h"
#include "record/uSmfWriter.h"
#include "record/uTakeRecorder.h"
#include "support/uBigSmf.h"
#include "support/uSinkRecorder.h"
#include "support/uSmfRead.h"
#include "support/uSoundAnalysis.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct TStroke {
    int AtMs;
    unsigned Keycode; // q w e r t: 24 .. 28
    bool Press;
};

} // namespace

class TakeRoundTrip : public ::testing::Test, public TTestWindow {};

TEST_F(TakeRoundTrip, XTestKeysComeBackWithTheirNotesChannelsVelocitiesOrderAndTimes) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    if (!HookHandle) InstallHook();
    ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
    Open("StressL 100\nStressR 70\nKey Q L 0 C4\nKey W R 1 D4\nKey E L 2 E4\nKey R R 3 F4\nKey T L 9 G4\n",
         0);
    Window->MenuDelay->setChecked(false);
    // Notes of different lengths that overlap, on five channels with both hands.
    const std::vector<TStroke> strokes{
        {0, 24, true},     {120, 25, true},  {200, 24, false}, {260, 26, true},   {330, 27, true},
        {410, 25, false},  {470, 26, false}, {530, 28, true},  {600, 27, false},  {680, 24, true},
        {745, 28, false},  {800, 24, false}, {870, 26, true},  {925, 27, true},   {990, 26, false},
        {1060, 27, false}, {1130, 25, true}, {1190, 28, true}, {1260, 25, false}, {1330, 28, false},
    };
    const unsigned notes[] = {60, 62, 64, 65, 67};
    const int channels[] = {0, 1, 2, 3, 9};
    const int velocities[] = {100, 70, 100, 70, 100};

    // The time of each message is when it reached the output; on a busy
    // machine the X server or the scheduler can hold one key back for a few
    // milliseconds, so a take whose times miss is played again, twice at most.
    auto take = [&](int attempt) -> double {
        // The menu follows the save of the take before only once its report is back.
        EXPECT_TRUE(WaitFor([&] { return Window->Takes()->MenuRecStart->isEnabled(); }));
        Window->Takes()->MenuRecStart->trigger();
        EXPECT_TRUE(Window->Takes()->Recorder()->Recording());
        QTest::qWait(100);
        std::vector<std::chrono::steady_clock::time_point> sent(strokes.size());
        std::atomic<bool> done{false};
        std::thread player([&] {
            Display* dpy = XOpenDisplay(nullptr);
            const auto t0 = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            for (std::size_t i = 0; i < strokes.size(); ++i) {
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(strokes[i].AtMs));
                XTestFakeKeyEvent(dpy, strokes[i].Keycode, strokes[i].Press, CurrentTime);
                XFlush(dpy);
                sent[i] = std::chrono::steady_clock::now();
            }
            XSync(dpy, False);
            XCloseDisplay(dpy);
            done = true;
        });
        // The window's own event loop, waiting on the X connection, as when a user plays.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done) loop.quit();
        });
        poll.start(20);
        loop.exec();
        player.join();
        QTest::qWait(100);
        Window->Takes()->MenuRecStop->trigger();
        EXPECT_TRUE(WaitFor([&] { return Window->Takes()->MenuRecSave->isEnabled(); }));
        const QString path = ConfigFolder() + QString("/round-trip-%1.mid").arg(attempt);
        Window->Takes()->SaveTo(path);
        EXPECT_TRUE(WaitFor([&] { return !Window->Takes()->Recorder()->Unsaved(); }));
        EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();

        const TSmfFile f = ReadSmf(path);
        EXPECT_EQ(f.Error, "");
        std::vector<TSmfMessage> read;
        for (const TSmfMessage& m : f.Messages)
            if (m.Type == "note_on" || m.Type == "note_off") read.push_back(m);
        EXPECT_EQ(read.size(), strokes.size());
        if (read.size() != strokes.size()) return 1e9;
        double worst = 0;
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            const int k = int(strokes[i].Keycode - 24);
            SCOPED_TRACE(i);
            EXPECT_EQ(read[i].Type.toStdString(), strokes[i].Press ? "note_on" : "note_off");
            EXPECT_EQ(read[i].Channel, channels[k]);
            EXPECT_EQ(read[i].Data1, int(notes[k]));
            EXPECT_EQ(read[i].Data2,
                      strokes[i].Press ? velocities[k] : 127); // a release carries full velocity
            const double sentMs = std::chrono::duration<double, std::milli>(sent[i] - sent[0]).count();
            const double readMs = (read[i].Seconds - read[0].Seconds) * 1000;
            worst = std::max(worst, std::abs(readMs - sentMs));
        }
        std::printf("round trip %d: %zu note messages sent (%zu note ons), %zu read back, largest time error "
                    "%.3f ms\n",
                    attempt, strokes.size(), strokes.size() / 2, read.size(), worst);
        return worst;
    };
    double worst = 1e9;
    for (int attempt = 1; attempt <= 3 && worst > 2.0 && !HasFailure(); ++attempt)
        worst = take(attempt);
    EXPECT_LE(worst, 2.0) << "largest time error in ms";
}

class PlaybackHeard : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
        TSynthSettings s = Engine.Settings();
        s.Offline = false;
        Engine.SetSettings(s);
        Open("Key Q L 0 A4\nKey W R 1 C5\n", 0);
    }
};

TEST_F(PlaybackHeard, AFileSoundsItsPitchesAndLightsItsKeys) {
    ASSERT_TRUE(Engine.WaitLoaded(10000));
    constexpr std::int64_t ms = 1'000'000;
    // A4 on channel 0 for 1.2 s, then C5 on channel 1 for 1.2 s.
    const QString path = ConfigFolder() + "/two-notes.mid";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WriteSmf({{0, 0x644590}, {1200 * ms, 0x4580}, {1300 * ms, 0x644891}, {2500 * ms, 0x4881}},
                     2600 * ms));
    f.close();
    TSinkRecorder sink;
    ASSERT_TRUE(sink.Start());
    TTakeControl* takes = Window->Takes();
    takes->PlayFile(path);
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    // Each note lights its piano key and the computer key mapped to it while it sounds.
    ASSERT_TRUE(WaitFor([&] { return Piano("A4")->BrushColor() != Piano("A4")->UpColor(); }, 2000));
    EXPECT_NE(Key("Q")->BrushColor(), Key("Q")->UpColor());
    sink.Clear();
    QTest::qWait(700);
    const std::vector<float> a = sink.Samples();
    ASSERT_TRUE(WaitFor([&] { return Piano("C5")->BrushColor() != Piano("C5")->UpColor(); }, 2000));
    EXPECT_EQ(Piano("A4")->BrushColor(), Piano("A4")->UpColor()) << "A4 ended";
    EXPECT_NE(Key("W")->BrushColor(), Key("W")->UpColor());
    sink.Clear();
    QTest::qWait(700);
    const std::vector<float> c = sink.Samples();
    ASSERT_TRUE(WaitFor([&] { return !takes->Playing(); }, 3000)) << "the file ends by itself";
    sink.Stop();
    EXPECT_EQ(Piano("C5")->BrushColor(), Piano("C5")->UpColor());
    EXPECT_EQ(Key("W")->BrushColor(), Key("W")->UpColor());
    const auto pitch = [](const std::vector<float>& x) {
        return x.size() > 9600 ? FundamentalHz(x, 2400, x.size() - 2400, TSinkRecorder::Rate) : 0.0;
    };
    std::printf("playback heard: A4 %.1f Hz, C5 %.1f Hz\n", pitch(a), pitch(c));
    EXPECT_NEAR(pitch(a), 440.0, 440.0 * 0.02);
    EXPECT_NEAR(pitch(c), 523.25, 523.25 * 0.02);
}

// A 50 MB file, opened and played with real-time scheduling on: the program
// lives on, its keys sound meanwhile, and the file is heard.
TEST_F(PlaybackHeard, AFiftyMegabyteFileOpensAndPlaysWhileTheKeysSound) {
    ASSERT_TRUE(Engine.WaitLoaded(10000));
    if (!HookHandle) InstallHook();
    ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
    Open("Key Q L 5 A4\n", 0); // channel 5: the file plays on 0 to 3
    const QString path = ConfigFolder() + "/big.mid";
    ASSERT_TRUE(WriteBigSmf(path, 50 << 20));
    // When each press of Q reached the device, on the GUI thread.
    std::vector<std::chrono::steady_clock::time_point> reached;
    SetMidiOutObserver([&](const TMidiEvent& e) {
        if (e.Kind == TMidiEventKind::Short && (e.Value & 0xFF) == 0x95 && (e.Value >> 16 & 0x7F))
            reached.push_back(std::chrono::steady_clock::now());
    });
    TSinkRecorder sink;
    ASSERT_TRUE(sink.Start());
    TTakeControl* takes = Window->Takes();
    std::vector<std::chrono::steady_clock::time_point> pressed;
    int whileRead = 0;
    Display* dpy = XOpenDisplay(nullptr);
    // The window's own event loop, waiting on its connections as when a user
    // plays (QTest::qWait sleeps 10 ms at a time between its rounds).
    auto wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    auto key = [&] {
        if (!takes->Playing()) ++whileRead;
        pressed.push_back(std::chrono::steady_clock::now());
        XTestFakeKeyEvent(dpy, 24, True, CurrentTime);
        XFlush(dpy);
        wait(40);
        XTestFakeKeyEvent(dpy, 24, False, CurrentTime);
        XFlush(dpy);
        wait(40);
    };
    takes->PlayFile(path);
    for (int i = 0; i < 3; ++i)
        key(); // while the file is read
    ASSERT_TRUE(WaitFor([&] { return takes->Playing() || !Reports.isEmpty(); }, 30000));
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    QTest::qWait(300);
    sink.Clear();
    for (int i = 0; i < 3; ++i)
        key(); // while it plays
    QTest::qWait(500);
    const std::vector<float> heard = sink.Samples();
    sink.Stop();
    takes->StopPlayClick();
    XCloseDisplay(dpy);
    SetMidiOutObserver({});
    ASSERT_EQ(reached.size(), pressed.size()) << "every press sounded";
    double worst = 0;
    QStringList each;
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        const double ms = std::chrono::duration<double, std::milli>(reached[i] - pressed[i]).count();
        worst = std::max(worst, ms);
        each << QString::number(ms, 'f', 1);
    }
    std::printf("key to device, each press: %s ms\n", each.join(", ").toUtf8().constData());
    std::printf(
        "50 MB file: keys pressed with XTest reach the device within %.1f ms at worst (%d of %zu while "
        "it was read, the others while it played); the file heard at %.1f dBFS\n",
        worst, whileRead, pressed.size(), Db(Rms(heard)));
    EXPECT_GT(Db(Rms(heard)), -60.0) << "the file is heard";
}
