// The switch for system-wide listening on a real X server: off, keys typed into
// another X client play nothing and the caption says keys play only in the
// window; on again, they play. A key held at the switch is let go, and the
// choice holds for the next window.
#include "app/uHook.h"
#include "app/uMain.h"
#include "platform/synth/uSynthDevice.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace {

constexpr unsigned kKeycodeQ = 24;

// Another X client, with a focused window of its own.
class TOtherClient {
public:
    TOtherClient() {
        FDisplay = XOpenDisplay(nullptr);
        if (!FDisplay) return;
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 600, 200, 100, 0, 0, 0);
        XSelectInput(FDisplay, FWindow, KeyPressMask);
        XMapRaised(FDisplay, FWindow);
        XSync(FDisplay, False);
        Focus();
    }
    ~TOtherClient() {
        if (FDisplay) XCloseDisplay(FDisplay);
    }
    bool Ok() const { return FDisplay != nullptr; }
    void Focus() {
        XSetInputFocus(FDisplay, FWindow, RevertToParent, CurrentTime);
        XSync(FDisplay, False);
    }
    bool HasFocus() const {
        ::Window w;
        int revert;
        XGetInputFocus(FDisplay, &w, &revert);
        return w == FWindow;
    }
    void Type(unsigned keycode, bool down) {
        XTestFakeKeyEvent(FDisplay, keycode, down, CurrentTime);
        XFlush(FDisplay);
    }

private:
    Display* FDisplay = nullptr;
    ::Window FWindow = 0;
};

bool Has(const TMidiRecorder& midi, DWORD status, int note) {
    for (DWORD v : midi.Shorts())
        if ((v & 0xFFFF) == status + DWORD(note) * 256) return true;
    return false;
}

class Listening : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        WriteKeyMap("Key Q R 0 C4\n");
    }
    void Open() {
        Start();
        Window->MenuDelay->setChecked(false);
    }
    // Q typed into the other client: true when it played C4.
    bool QPlays(TOtherClient& other) {
        other.Focus();
        if (!WaitFor([&] { return other.HasFocus(); })) return false;
        Midi.Clear();
        other.Type(kKeycodeQ, true);
        other.Type(kKeycodeQ, false);
        const bool played = WaitFor([&] { return Has(Midi, 0x90, 60); }, 1500);
        QTest::qWait(100);
        return played;
    }

    TMidiRecorder Midi;
};

const QString kFocusOnly = QStringLiteral("珑弦软件（键盘只在本窗口有焦点时演奏）");

} // namespace

TEST_F(Listening, OffKeysTypedElsewherePlayNothingOnAgainTheyPlay) {
    Open();
    TOtherClient other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(HookIsSystemWide());
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("珑弦软件"));
    EXPECT_TRUE(QPlays(other));

    Window->MenuSystemWide->trigger();
    EXPECT_FALSE(Window->MenuSystemWide->isChecked());
    EXPECT_FALSE(HookIsSystemWide());
    EXPECT_EQ(Window->windowTitle(), kFocusOnly);
    EXPECT_FALSE(QPlays(other)) << "a key typed into another client reached the piano";
    // In the window itself the keys still play, fed by its own key events.
    Window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->isActiveWindow(); }));
    Midi.Clear();
    other.Type(kKeycodeQ, true);
    other.Type(kKeycodeQ, false);
    EXPECT_TRUE(WaitFor([&] { return Has(Midi, 0x90, 60); }, 1500)) << "Q typed into the window itself";
    EXPECT_TRUE(WaitFor([&] { return Has(Midi, 0x80, 60); }, 1500));

    Window->MenuSystemWide->trigger();
    EXPECT_TRUE(HookIsSystemWide());
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("珑弦软件"));
    EXPECT_TRUE(QPlays(other));
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(Listening, AKeyHeldAtTheSwitchIsLetGo) {
    Open();
    TOtherClient other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(WaitFor([&] { return other.HasFocus(); }));
    other.Type(kKeycodeQ, true);
    ASSERT_TRUE(WaitFor([&] { return Has(Midi, 0x90, 60); }));
    Midi.Clear();
    Window->MenuSystemWide->trigger();
    EXPECT_TRUE(Has(Midi, 0x80, 60)) << "the held note still sounds";
    other.Type(kKeycodeQ, false);
}

TEST_F(Listening, TheChoiceHoldsForTheNextWindow) {
    Open();
    Window->MenuSystemWide->trigger();
    Window.reset();
    HookSetSystemWide(true); // as a new process starts
    Open();
    EXPECT_FALSE(Window->MenuSystemWide->isChecked());
    EXPECT_FALSE(HookIsSystemWide());
    EXPECT_EQ(Window->windowTitle(), kFocusOnly);
    TOtherClient other;
    ASSERT_TRUE(other.Ok());
    EXPECT_FALSE(QPlays(other));
}
