// The hook on a real X server: keys typed with XTest while another X client
// has the focus reach the hook with the codes Windows would report, and still
// reach the focused client; the Windows keys are held back only on request.
#include "app/uHook.h"
#include "support/uException.h"
#include "support/uWaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
Strings Calls;    // what the hook procedure did
Strings Reported; // what the X source reported, before the hook procedure

LRESULT Recorder(int nCode, WPARAM wParam, LPARAM lParam) {
    const auto& r = *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
    const bool down = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
    Reported.push_back((down ? "down " : "up ") + std::to_string(r.vkCode) + " flags " +
                       std::to_string(r.flags));
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// A plain X client with a focused window that records the key presses it gets.
class TFocusedClient {
public:
    TFocusedClient() {
        FDisplay = XOpenDisplay(nullptr);
        if (!FDisplay) return;
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(FDisplay, FWindow, KeyPressMask | ExposureMask);
        XMapRaised(FDisplay, FWindow);
        XSync(FDisplay, False);
        XSetInputFocus(FDisplay, FWindow, RevertToParent, CurrentTime);
        XSync(FDisplay, False);
    }
    ~TFocusedClient() {
        if (FDisplay) XCloseDisplay(FDisplay);
    }
    bool Ok() const { return FDisplay != nullptr; }
    Display* Dpy() const { return FDisplay; }
    ::Window Win() const { return FWindow; }
    bool HasFocus() const {
        ::Window w;
        int revert;
        XGetInputFocus(FDisplay, &w, &revert);
        return w == FWindow;
    }
    // Keycodes of the key presses received so far.
    std::vector<unsigned> Presses() {
        while (XPending(FDisplay)) {
            XEvent ev;
            XNextEvent(FDisplay, &ev);
            if (ev.type == KeyPress && ev.xkey.window == FWindow) FPresses.push_back(ev.xkey.keycode);
        }
        return FPresses;
    }
    void Type(unsigned keycode, bool down) {
        XTestFakeKeyEvent(FDisplay, keycode, down, CurrentTime);
        XFlush(FDisplay);
    }
    void Tap(unsigned keycode) {
        Type(keycode, true);
        Type(keycode, false);
    }
    bool NumLock() {
        XkbStateRec s{};
        XkbGetState(FDisplay, XkbUseCoreKbd, &s);
        return s.locked_mods & Mod2Mask;
    }
    void SetNumLock(bool on) {
        XkbLockModifiers(FDisplay, XkbUseCoreKbd, Mod2Mask, on ? Mod2Mask : 0);
        XSync(FDisplay, False);
    }

private:
    Display* FDisplay = nullptr;
    ::Window FWindow = 0;
    std::vector<unsigned> FPresses;
};

class HookX11Test : public testing::Test {
protected:
    void SetUp() override {
        // The hook starts its X source once the event loop runs.
        ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
        ASSERT_TRUE(FClient.Ok());
        ASSERT_TRUE(WaitFor([this] { return FClient.HasFocus(); }));
        Calls.clear();
        Reported.clear();
        FMainActive = false;
        THookCallouts c;
        c.MainExists = [] { return true; };
        c.MainActive = [this] { return FMainActive; };
        c.SendKeyDown = [](std::uint8_t code) { Calls.push_back("down " + std::to_string(code)); };
        c.SendKeyUp = [](std::uint8_t code) { Calls.push_back("up " + std::to_string(code)); };
        c.UpdateLockLamps = [] { Calls.push_back("lamps"); };
        SetHookCallouts(c);
        FRecorder = SetWindowsHookExW(WH_KEYBOARD_LL, Recorder, nullptr, 0);
        FNumLock = FClient.NumLock();
    }
    void TearDown() override {
        UnhookWindowsHookEx(FRecorder);
        SetHookCallouts({});
        FClient.SetNumLock(FNumLock);
    }
    // Waits until the hook procedure has made `count` calls and returns them.
    Strings TakeCalls(std::size_t count) {
        WaitFor([&] { return Calls.size() >= count; });
        QTest::qWait(50); // nothing more is to come
        return std::exchange(Calls, {});
    }

    TFocusedClient FClient;
    bool FMainActive = false;
    bool FNumLock = false;
    HHOOK FRecorder = nullptr;
};

TEST_F(HookX11Test, LetterPlaysAndStillReachesTheFocusedClient) {
    FClient.Tap(24); // the key at US "Q"
    EXPECT_EQ(TakeCalls(2), (Strings{"down 81", "up 81"}));
    EXPECT_EQ(Reported, (Strings{"down 81 flags 0", "up 81 flags 128"})); // XTest keys are not injected
    ASSERT_TRUE(WaitFor([&] { return !FClient.Presses().empty(); }));
    EXPECT_EQ(FClient.Presses(), std::vector<unsigned>{24});
}

TEST_F(HookX11Test, PadKeysPlayTheirOwnCodesWhateverNumLock) {
    FClient.SetNumLock(false);
    FClient.Tap(79);  // pad 7
    FClient.Tap(110); // Home
    FClient.Tap(104); // pad Enter
    FClient.Tap(36);  // Enter
    EXPECT_EQ(TakeCalls(8),
              (Strings{"down 103", "up 103", "down 36", "up 36", "down 108", "up 108", "down 13", "up 13"}));
    EXPECT_EQ(Reported[0], "down 36 flags 0");
    EXPECT_EQ(Reported[2], "down 36 flags 1");
    Reported.clear();

    FClient.Tap(77); // Num Lock on, by its key
    FClient.Tap(79);
    EXPECT_EQ(TakeCalls(5), (Strings{"down 144", "lamps", "up 144", "down 103", "up 103"}));
    EXPECT_EQ(Reported[2], "down 103 flags 0");
    EXPECT_TRUE(FClient.NumLock());
}

TEST_F(HookX11Test, CapsLockReleaseRefreshesTheLampsFirst) {
    FClient.Tap(66);
    FClient.Tap(66); // and back off
    EXPECT_EQ(TakeCalls(6), (Strings{"down 20", "lamps", "up 20", "down 20", "lamps", "up 20"}));
}

TEST_F(HookX11Test, WindowsKeyIsHeldBackOnlyWhileTheMainWindowIsActive) {
    FMainActive = true;
    HookUpdateHeldKeys();
    FClient.Tap(133);
    FClient.Tap(24); // a marker: the client's presses are in order
    EXPECT_EQ(TakeCalls(4), (Strings{"down 91", "up 91", "down 81", "up 81"}));
    ASSERT_TRUE(WaitFor([&] { return !FClient.Presses().empty(); }));
    EXPECT_EQ(FClient.Presses(), std::vector<unsigned>{24});

    FMainActive = false;
    HookUpdateHeldKeys();
    FClient.Tap(133);
    EXPECT_EQ(TakeCalls(2), (Strings{"down 91", "up 91"}));
    ASSERT_TRUE(WaitFor([&] { return FClient.Presses().size() == 2; }));
    EXPECT_EQ(FClient.Presses(), (std::vector<unsigned>{24, 133}));
}

TEST_F(HookX11Test, AHookThatThrowsLeavesNoEventUnread) {
    Strings errors;
    SetExceptionSink([&](const QString& text) { errors.push_back(text.toStdString()); });
    static HHOOK thrower = nullptr;
    thrower = SetWindowsHookExW(
        WH_KEYBOARD_LL,
        [](int n, WPARAM w, LPARAM l) -> LRESULT {
            if (w == WM_KEYDOWN) throw std::runtime_error("hook failed");
            return CallNextHookEx(nullptr, n, w, l);
        },
        nullptr, 0);
    // Press and release reach the X source in one read: the release must not
    // wait in Xlib's queue for a key that may never come.
    FClient.Type(24, true);
    FClient.Type(25, true);
    FClient.Type(25, false);
    FClient.Type(24, false);
    EXPECT_EQ(TakeCalls(2), (Strings{"up 87", "up 81"}));
    EXPECT_EQ(errors, (Strings{"hook failed", "hook failed"}));
    UnhookWindowsHookEx(thrower);
    SetExceptionSink({});
}

// A window of the program that records the keys Qt gives it.
class TKeyWindow : public QWidget {
public:
    std::vector<int> Keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { Keys.push_back(e->key()); }
};

TEST_F(HookX11Test, HoldFollowsTheActiveWindowByItself) {
    TKeyWindow w;
    w.resize(100, 100);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    THookCallouts c;
    c.MainExists = [] { return true; };
    c.MainActive = [&w] { return w.isActiveWindow(); };
    c.SendKeyDown = [](std::uint8_t code) { Calls.push_back("down " + std::to_string(code)); };
    c.SendKeyUp = [](std::uint8_t code) { Calls.push_back("up " + std::to_string(code)); };
    SetHookCallouts(c);

    FClient.Tap(133);
    FClient.Tap(24);
    EXPECT_EQ(TakeCalls(4), (Strings{"down 91", "up 91", "down 81", "up 81"}));
    ASSERT_TRUE(WaitFor([&] { return !w.Keys.empty(); }));
    EXPECT_EQ(w.Keys, std::vector<int>{Qt::Key_Q}); // the Windows key did not reach the window

    // Another client takes the focus: the key goes there again.
    XSetInputFocus(FClient.Dpy(), DefaultRootWindow(FClient.Dpy()), RevertToParent, CurrentTime);
    XSync(FClient.Dpy(), False);
    ASSERT_TRUE(WaitFor([&] { return !w.isActiveWindow(); }));
    QTest::qWait(100); // the hold is let go from the event loop
    const std::size_t before = FClient.Presses().size();
    XSetInputFocus(FClient.Dpy(), FClient.Win(), RevertToParent, CurrentTime);
    XSync(FClient.Dpy(), False);
    FClient.Tap(133);
    EXPECT_EQ(TakeCalls(2), (Strings{"down 91", "up 91"}));
    ASSERT_TRUE(WaitFor([&] { return FClient.Presses().size() == before + 1; }));
    EXPECT_EQ(FClient.Presses().back(), 133u);
}

} // namespace
