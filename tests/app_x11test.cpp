// The real program on a real X server with a real sound server: the window's
// size as the window manager sees it, and mouse clicks on piano keys heard
// through device 0 on the test sink.
#include "app/uHook.h"
#include "app/uMain.h"
#include "audio/uMidiOut.h"
#include "keys/uKeyboard.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "platform/x11/uKeyState.h"
#include "support/uDesktop.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include <X11/Xlib.h>

TEST(Program, OpensAtTheFixedSizeAndPlaysIntoTheSoundServer) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(BRINDLET_EXE), {});
    ASSERT_TRUE(app.waitForStarted());
    const QStringList windows = WindowsOf(app.processId());
    ASSERT_FALSE(windows.isEmpty()) << "no window appeared";
    const QString id = windows.last();
    QTest::qWait(500);
    const QString info = RunTool("xwininfo", {"-id", id});
    const auto width = QRegularExpression("Width: (\\d+)").match(info).captured(1).toInt();
    const auto height = QRegularExpression("Height: (\\d+)").match(info).captured(1).toInt();
    EXPECT_EQ(width, 974) << info.toStdString();
    EXPECT_GT(height, 491) << "the client area below the menu bar is 491 high";
    EXPECT_LT(height, 491 + 60);
    // The size is fixed: the window manager is told min = max.
    const QString hints = RunTool("xprop", {"-id", id, "WM_NORMAL_HINTS"});
    EXPECT_TRUE(hints.contains(QString("program specified minimum size: 974 by %1").arg(height)))
        << hints.toStdString();
    EXPECT_TRUE(hints.contains(QString("program specified maximum size: 974 by %1").arg(height)))
        << hints.toStdString();

    // Device 0 plays into the sound server: hold the mouse on A4 of the piano,
    // 8 pixels left and 360 down in the client area below the menu bar.
    if (TSinkRecorder::Available()) {
        EXPECT_NEAR(PitchOfHold(PianoKeyOnScreen(id, QStringLiteral("A4"))), 440.0, 440.0 * 0.02);
    }
    app.terminate();
    app.waitForFinished(5000);
}

class HeardThroughTheSink : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
        PlayOnSoundServer();
        Open("");
        Window->MenuDelay->setChecked(false);
    }

    // Holds the mouse on a piano key for a while and returns the pitch heard.
    double PitchOfClick(const char* note) {
        Window->MidOut()->Reset(); // nothing else sounding
        QTest::qWait(300);
        TPolygon* key = Piano(note);
        return PitchOfHold(key->mapToGlobal(QPoint(key->width() / 2, key->height() - 8)));
    }
};

TEST_F(HeardThroughTheSink, ClickingA4AndC4PlaysTheirPitches) {
    ASSERT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
    const double a4 = PitchOfClick("A4");
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.02); // the font's own samples read up to 1.5 % sharp
    const double c4 = PitchOfClick("C4");
    EXPECT_NEAR(c4, 261.63, 261.63 * 0.02);
}

TEST(LockLamps, ClickingTheCapsLockLampTogglesTheServersCapsLock) {
    TTestWindow fixture; // device 0 offline: nothing here is listened to
    {
        fixture.Open("");
        TMain& window = *fixture.Window;
        ASSERT_TRUE(CapsLockLamp);
        auto capsOn = [] {
            std::uint8_t state[256] = {};
            GetKeyboardState(state);
            return (state[VK_CAPITAL] & 1) != 0;
        };
        const bool before = capsOn();
        EXPECT_EQ(CapsLockLamp->Tag(), before ? 1 : 0);
        for (int round = 0; round < 2; ++round) {
            const bool expected = round == 0 ? !before : before;
            // The window's own lamp handler refuses the press: the lamp keeps
            // its fill whatever its down colour.
            const TColor shown = CapsLockLamp->BrushColor();
            CapsLockLamp->setDownColor(0x123456);
            QTest::mousePress(CapsLockLamp.data(), Qt::LeftButton, {}, QPoint(5, 4));
            EXPECT_EQ(CapsLockLamp->BrushColor(), shown);
            QTest::mouseRelease(CapsLockLamp.data(), Qt::LeftButton, {}, QPoint(5, 4));
            // The lamp is refreshed by the lock timer, 30 ms after the release.
            EXPECT_TRUE(window.LockTime()->isActive());
            WaitFor([&] { return CapsLockLamp->Tag() == (expected ? 1 : 0); }, 1000);
            EXPECT_EQ(CapsLockLamp->Tag(), expected ? 1 : 0);
            EXPECT_EQ(capsOn(), expected);
            EXPECT_EQ(CapsLockLamp->BrushColor(), expected ? LampOnColor : LampOffColor);
        }
    }
}

TEST(RealKeyboard, KeysTypedIntoAnotherClientPlayAndStillReachIt) {
    TTestWindow fixture; // device 0 offline: what it is sent is recorded
    if (!HookHandle) InstallHook();
    ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
    {
        fixture.Open("Key Q L 3 C4\n");
        TMain& window = *fixture.Window;
        window.MenuDelay->setChecked(false);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("珑弦软件"));
        // Another X client with the focus, printing the keys it gets.
        QProcess xev;
        xev.start("xev", {"-event", "keyboard", "-name", "focused-client"});
        ASSERT_TRUE(xev.waitForStarted());
        QString id;
        for (int i = 0; i < 50 && id.isEmpty(); ++i) {
            QTest::qWait(100);
            id = RunTool("xdotool", {"search", "--name", "focused-client"}).trimmed().split('\n').first();
        }
        ASSERT_FALSE(id.isEmpty());
        RunTool("xdotool", {"windowfocus", "--sync", id});
        TMidiRecorder rec;
        QProcess::execute("xdotool", {"key", "--delay", "50", "q"});
        WaitFor([&] { return rec.Shorts().size() >= 2; }, 3000);
        ASSERT_EQ(rec.Shorts().size(), 2);
        EXPECT_EQ(rec.Shorts()[0], 0x007F3C93u) << "note on C4, channel 3, the left hand's velocity 127";
        EXPECT_EQ(rec.Shorts()[1], 0x007F3C83u);
        // The real Scroll Lock key toggles Scroll Lock, and its lamp shows it at the release.
        ASSERT_TRUE(ScrollLockLamp);
        const int before = ScrollLockLamp->Tag();
        RunTool("xdotool", {"key", "Scroll_Lock"});
        WaitFor([&] { return ScrollLockLamp->Tag() == 1 - before; }, 2000);
        EXPECT_EQ(ScrollLockLamp->Tag(), 1 - before);
        RunTool("xdotool", {"key", "Scroll_Lock"});
        WaitFor([&] { return ScrollLockLamp->Tag() == before; }, 2000);
        EXPECT_EQ(ScrollLockLamp->Tag(), before);
        QTest::qWait(200);
        xev.terminate();
        xev.waitForFinished(2000);
        const QString seen = QString::fromUtf8(xev.readAllStandardOutput());
        EXPECT_TRUE(seen.contains("KeyPress event") && seen.contains("(keysym 0x71, q)"))
            << "the letter reached it";
    }
    EXPECT_TRUE(fixture.Reports.isEmpty()) << fixture.Reports.join('\n').toStdString();
}

namespace {

// What a window manager sends when its frame's close button is clicked.
void SendDeleteWindow(WId window) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ::Window(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ::Window(window), False, NoEventMask, &e);
    XCloseDisplay(d);
}

} // namespace

// The start-up message box is not modal: a window manager's close of the main
// window still ends the program while the box is open.
TEST(StartUpMessage, AWindowManagersCloseEndsTheProgramWhileTheBoxIsOpen) {
    TTestWindow fixture;
    fixture.ShowBoxes = true; // no key map: one tells so at start
    fixture.Start();
    ASSERT_TRUE(WaitFor([] {
        const QWidgetList all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(),
                           [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); });
    })) << "no message box";
    const WId main = fixture.Window->winId();
    QTimer::singleShot(100, qApp, [main] { SendDeleteWindow(main); });
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the close was refused while the box was open";
    EXPECT_FALSE(fixture.Window->isVisible());
}
