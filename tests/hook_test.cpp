// The keyboard hook procedure (numeric-pad normalisation, Windows keys, lock
// lamps, errors) and the messages and flags the hook chain reports, without the
// main window: the hook's call-outs are replaced by a recorder.
#include "app/uHook.h"
#include "support/uException.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Calls; // what the hook did, in order
bool MainActive = false;

// Sees what the hook procedure passes on, behind it in the chain.
struct TSeen {
    WPARAM Msg;
    KBDLLHOOKSTRUCT Rec;
};
std::vector<TSeen> Passed;
LRESULT TailProc(int nCode, WPARAM wParam, LPARAM lParam) {
    Passed.push_back({wParam, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam)});
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

class HookTest : public testing::Test {
protected:
    void SetUp() override {
        Calls.clear();
        Passed.clear();
        MainActive = false;
        THookCallouts c;
        c.MainExists = [] { return true; };
        c.MainActive = [] { return MainActive; };
        c.SendKeyDown = [](std::uint8_t code) { Calls.push_back("down " + std::to_string(code)); };
        c.SendKeyUp = [](std::uint8_t code) { Calls.push_back("up " + std::to_string(code)); };
        c.UpdateLockLamps = [] { Calls.push_back("lamps"); };
        SetHookCallouts(c);
        SetExceptionSink([](const QString& text) { Calls.push_back("error " + text.toStdString()); });
        // The hook procedure stays first in the chain, the tail behind it.
        RemoveHook();
        FTail = SetWindowsHookExW(WH_KEYBOARD_LL, TailProc, nullptr, 0);
        ASSERT_TRUE(InstallHook());
    }
    void TearDown() override {
        KeyHookReleaseAll(); // no key or modifier stays down for the next test
        UnhookWindowsHookEx(FTail);
        SetExceptionSink({});
        SetHookCallouts({});
    }

    // Calls the hook procedure directly with a record of our own.
    LRESULT Proc(WPARAM msg, DWORD vk, DWORD flags, int nCode = HC_ACTION) {
        FRec = KBDLLHOOKSTRUCT{vk, 0, flags, 0, 0};
        return KeyboardHookProc(nCode, msg, reinterpret_cast<LPARAM>(&FRec));
    }
    // A key as the X source reports it.
    static LRESULT Key(unsigned keycode, bool down, bool numLock = true) {
        return KeyHookDispatch(XKeycodeToVirtualKey(keycode, numLock), down, 0);
    }
    static std::vector<std::string> TakeCalls() { return std::exchange(Calls, {}); }

    KBDLLHOOKSTRUCT FRec{};
    HHOOK FTail = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(HookTest, PadCodesBecomePadKeysOnlyWithExactlyTheTableFlags) {
    struct TCase {
        WPARAM Msg;
        DWORD Vk;
        DWORD Flags;
        const char* Sent;
    };
    const TCase cases[] = {
        // the table, key-down and key-up columns
        {WM_KEYDOWN, 12, 0, "down 101"},
        {WM_KEYUP, 12, 128, "up 101"},
        {WM_KEYDOWN, 13, 1, "down 108"},
        {WM_KEYUP, 13, 129, "up 108"},
        {WM_KEYDOWN, 33, 0, "down 105"},
        {WM_KEYUP, 33, 128, "up 105"},
        {WM_KEYDOWN, 34, 0, "down 99"},
        {WM_KEYUP, 34, 128, "up 99"},
        {WM_KEYDOWN, 35, 0, "down 97"},
        {WM_KEYUP, 35, 128, "up 97"},
        {WM_KEYDOWN, 36, 0, "down 103"},
        {WM_KEYUP, 36, 128, "up 103"},
        {WM_KEYDOWN, 37, 0, "down 100"},
        {WM_KEYUP, 37, 128, "up 100"},
        {WM_KEYDOWN, 38, 0, "down 104"},
        {WM_KEYUP, 38, 128, "up 104"},
        {WM_KEYDOWN, 39, 0, "down 102"},
        {WM_KEYUP, 39, 128, "up 102"},
        {WM_KEYDOWN, 40, 0, "down 98"},
        {WM_KEYUP, 40, 128, "up 98"},
        {WM_KEYDOWN, 45, 0, "down 96"},
        {WM_KEYUP, 45, 128, "up 96"},
        {WM_KEYDOWN, 46, 0, "down 110"},
        {WM_KEYUP, 46, 128, "up 110"},
        // the navigation keys themselves and the main Enter
        {WM_KEYDOWN, 36, 1, "down 36"},
        {WM_KEYUP, 36, 129, "up 36"},
        {WM_KEYDOWN, 46, 1, "down 46"},
        {WM_KEYDOWN, 13, 0, "down 13"},
        {WM_KEYUP, 13, 128, "up 13"},
        // injected, Alt held, or the other column's flags: the code is kept
        {WM_KEYDOWN, 36, LLKHF_INJECTED, "down 36"},
        {WM_SYSKEYDOWN, 36, LLKHF_ALTDOWN, "down 36"},
        {WM_SYSKEYUP, 36, LLKHF_ALTDOWN | LLKHF_UP, "up 36"},
        {WM_SYSKEYDOWN, 13, LLKHF_EXTENDED | LLKHF_ALTDOWN, "down 13"},
        {WM_KEYDOWN, 13, LLKHF_EXTENDED | LLKHF_INJECTED, "down 13"},
        {WM_KEYUP, 36, 0, "up 36"},
        {WM_KEYDOWN, 36, 128, "down 36"},
        // codes outside the table, and the low byte of a wide code
        {WM_KEYDOWN, 'Q', 0, "down 81"},
        {WM_SYSKEYDOWN, 'Q', LLKHF_ALTDOWN, "down 81"},
        {WM_KEYDOWN, 0x141, 0, "down 65"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "msg " << c.Msg << " vk " << c.Vk << " flags " << c.Flags);
        EXPECT_EQ(Proc(c.Msg, c.Vk, c.Flags), 0);
        EXPECT_EQ(TakeCalls(), Strings{c.Sent});
    }
}

TEST_F(HookTest, RewrittenCodeIsSeenByTheNextHook) {
    KeyHookDispatch(XKeycodeToVirtualKey(79, false), true, 0); // pad 7, Num Lock off
    ASSERT_EQ(Passed.size(), 1u);
    EXPECT_EQ(Passed[0].Rec.vkCode, 103u);
    EXPECT_EQ(Passed[0].Rec.flags, 0u);
    EXPECT_EQ(TakeCalls(), Strings{"down 103"});
}

TEST_F(HookTest, NothingHappensBeforeTheMainWindowOrForOtherCodesAndMessages) {
    EXPECT_EQ(Proc(WM_KEYDOWN, 'Q', 0, 1), 0); // nCode other than HC_ACTION
    EXPECT_EQ(Proc(0x0102, 'Q', 0), 0);        // WM_CHAR
    THookCallouts none;                        // no main window has handed its call-outs in
    none.SendKeyDown = [](std::uint8_t) { Calls.push_back("down"); };
    SetHookCallouts(none);
    EXPECT_EQ(Proc(WM_KEYDOWN, 91, 1), 0);
    EXPECT_EQ(Proc(WM_KEYUP, 20, 128), 0);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(HookTest, WindowsKeysAreHeldBackOnlyWhileTheMainWindowIsActive) {
    MainActive = true;
    EXPECT_EQ(Key(133, true), 1); // left Win: the key-down goes no further
    EXPECT_EQ(Key(133, false), 0);
    EXPECT_EQ(Key(134, true), 1);
    EXPECT_EQ(Key(134, false), 0);
    EXPECT_EQ(Key(24, true), 0); // any other key is passed on
    EXPECT_EQ(Key(24, false), 0);
    MainActive = false;
    EXPECT_EQ(Key(133, true), 0);
    EXPECT_EQ(Key(133, false), 0);
    // The on-screen key is pressed in every case.
    EXPECT_EQ(TakeCalls(),
              (Strings{"down 91", "up 91", "down 92", "up 92", "down 81", "up 81", "down 91", "up 91"}));
    // The tail saw everything but the two held-back key-downs.
    ASSERT_EQ(Passed.size(), 6u);
    EXPECT_EQ(Passed[0].Msg, WM_KEYUP);
    EXPECT_EQ(Passed[0].Rec.vkCode, 91u);
    EXPECT_EQ(Passed[4].Msg, WM_KEYDOWN);
    EXPECT_EQ(Passed[4].Rec.vkCode, 91u);
}

TEST_F(HookTest, LockKeyReleaseRefreshesTheLampsBeforeTheKeyIsReleased) {
    for (unsigned keycode : {66u, 77u, 78u}) { // Caps Lock, Num Lock, Scroll Lock
        Key(keycode, true);
        Key(keycode, false);
    }
    EXPECT_EQ(TakeCalls(), (Strings{"down 20", "lamps", "up 20", "down 144", "lamps", "up 144", "down 145",
                                    "lamps", "up 145"}));
    Proc(WM_SYSKEYUP, 20, LLKHF_UP | LLKHF_ALTDOWN);
    EXPECT_EQ(TakeCalls(), (Strings{"lamps", "up 20"}));
}

TEST_F(HookTest, AutoRepeatIsReportedAsRepeatedKeyDowns) {
    Key(24, true);
    Key(24, true);
    Key(24, true);
    Key(24, false);
    EXPECT_EQ(TakeCalls(), (Strings{"down 81", "down 81", "down 81", "up 81"}));
    ASSERT_EQ(Passed.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Passed[i].Msg, WM_KEYDOWN);
}

TEST_F(HookTest, RoutingErrorsAreReportedAndTheEventStillGoesOn) {
    THookCallouts c;
    c.MainExists = [] { return true; };
    c.SendKeyDown = [](std::uint8_t) { throw Exception(QStringLiteral("请 Open 后使用")); };
    c.SendKeyUp = [](std::uint8_t code) { Calls.push_back("up " + std::to_string(code)); };
    c.UpdateLockLamps = [] { throw Exception(QStringLiteral("lamps")); };
    SetHookCallouts(c);
    EXPECT_EQ(Key(24, true), 0);
    EXPECT_EQ(Key(24, false), 0);
    EXPECT_EQ(Key(66, false), 0); // the release still reaches the key after the lamps failed
    EXPECT_EQ(TakeCalls(), (Strings{"error 请 Open 后使用", "up 81", "error lamps", "up 20"}));
    EXPECT_EQ(Passed.size(), 3u);
}

TEST_F(HookTest, MessagesAndFlagsFollowAltAndCtrlAsWindowsReportsThem) {
    struct TEvent {
        unsigned Keycode;
        bool Down;
        WPARAM Msg;
        DWORD Flags;
    };
    const TEvent road[] = {
        {64, true, WM_SYSKEYDOWN, 0x20}, // Alt on its own
        {64, false, WM_SYSKEYUP, 0x80},
        {64, true, WM_SYSKEYDOWN, 0x20}, // Alt+Q
        {24, true, WM_SYSKEYDOWN, 0x20},
        {24, false, WM_SYSKEYUP, 0xA0},
        {64, false, WM_KEYUP, 0x80},
        {108, true, WM_SYSKEYDOWN, 0x21}, // right Alt, extended
        {108, false, WM_SYSKEYUP, 0x81},
        {37, true, WM_KEYDOWN, 0x00}, // Ctrl+Alt+Q: not a system key
        {64, true, WM_KEYDOWN, 0x20},
        {24, true, WM_KEYDOWN, 0x20},
        {24, false, WM_KEYUP, 0xA0},
        {64, false, WM_KEYUP, 0x80},
        {37, false, WM_KEYUP, 0x80},
        {76, true, WM_SYSKEYDOWN, 0x00}, // F10
        {76, false, WM_SYSKEYUP, 0x80},
        {110, true, WM_KEYDOWN, 0x01}, // Home, extended
        {110, false, WM_KEYUP, 0x81},
        {24, false, WM_KEYUP, 0x80}, // a release of a key that is not down is still reported
    };
    for (const TEvent& e : road)
        Key(e.Keycode, e.Down);
    ASSERT_EQ(Passed.size(), std::size(road));
    for (std::size_t i = 0; i < std::size(road); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i << " keycode " << road[i].Keycode);
        EXPECT_EQ(Passed[i].Msg, road[i].Msg);
        EXPECT_EQ(Passed[i].Rec.flags, road[i].Flags);
        EXPECT_EQ(Passed[i].Rec.vkCode, XKeycodeToVirtualKey(road[i].Keycode, true).Vk);
        EXPECT_EQ(Passed[i].Rec.scanCode, XKeycodeToVirtualKey(road[i].Keycode, true).Scan);
    }
}

TEST_F(HookTest, PadKeyWithAltHeldKeepsItsNavigationCode) {
    Key(64, true);
    Key(79, true, false); // Alt + pad 7, Num Lock off: flags 0x20
    Key(79, false, false);
    Key(64, false);
    EXPECT_EQ(TakeCalls(), (Strings{"down 164", "down 36", "up 36", "up 164"}));
}

TEST_F(HookTest, PadKeyComesUpAsTheKeyItWentDownAsWhenAltChangesInBetween) {
    Key(64, true);
    Key(79, true, false); // Alt + pad 7: Home is pressed
    Key(64, false);
    Key(79, false, false); // without Alt the release normalises to pad 7
    EXPECT_EQ(TakeCalls(), (Strings{"down 164", "down 36", "up 164", "up 103", "up 36"}));
    Key(79, true, false);
    Key(64, true);
    Key(79, false, false);
    Key(64, false);
    EXPECT_EQ(TakeCalls(), (Strings{"down 103", "down 164", "up 36", "up 103", "up 164"}));
    // An auto-repeat after Alt went down presses the other key: both come up.
    Key(104, true); // pad Enter
    Key(64, true);
    Key(104, true);
    Key(104, false);
    Key(64, false);
    EXPECT_EQ(TakeCalls(), (Strings{"down 108", "down 164", "down 13", "up 13", "up 108", "up 164"}));
}

TEST_F(HookTest, ReleaseAllReleasesEveryKeyStillDownOnce) {
    Key(24, true);
    Key(79, true, false); // pad 7 without Num Lock: pressed as 103
    Key(50, true);
    Key(38, true);
    Key(38, false);
    TakeCalls();
    Passed.clear();
    HookReleaseAllKeys(); // the offscreen platform captures nothing system-wide
    Strings released = TakeCalls();
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (Strings{"up 103", "up 160", "up 81"}));
    // Each release is reported as the key's own would be.
    ASSERT_EQ(Passed.size(), 3u);
    for (const TSeen& s : Passed) {
        EXPECT_EQ(s.Msg, WM_KEYUP);
        EXPECT_EQ(s.Rec.flags, LLKHF_UP);
    }
    std::vector<DWORD> scans;
    for (const TSeen& s : Passed)
        scans.push_back(s.Rec.scanCode);
    std::sort(scans.begin(), scans.end());
    EXPECT_EQ(scans, (std::vector<DWORD>{0x10, 0x2A, 0x47}));
    HookReleaseAllKeys();
    EXPECT_TRUE(Calls.empty());
}

TEST_F(HookTest, OwnWindowKeysFeedTheHookWhereNothingIsCapturedSystemWide) {
    ASSERT_FALSE(HookIsSystemWide());
    auto feed = [](QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool repeat = false) {
        QKeyEvent e(type, key, mods, QString(), repeat);
        return HookFeedQtKey(e, type == QEvent::KeyPress);
    };
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Home, Qt::KeypadModifier));
    EXPECT_TRUE(feed(QEvent::KeyRelease, Qt::Key_Home, Qt::KeypadModifier));
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier));
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier));
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier));
    EXPECT_FALSE(feed(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, true)); // Qt's repeat: release + press
    EXPECT_TRUE(feed(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, true));
    EXPECT_TRUE(feed(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier));
    EXPECT_FALSE(feed(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier));
    EXPECT_EQ(TakeCalls(), (Strings{"down 103", "up 103", "down 36", "down 103", "down 108", "down 13",
                                    "down 81", "down 81", "up 81"}));
}

TEST_F(HookTest, ChainCallsNewestFirstAndSurvivesAHookRemovingItself) {
    static std::vector<int> order;
    static HHOOK self = nullptr;
    order.clear();
    HHOOK first = SetWindowsHookExW(
        WH_KEYBOARD_LL,
        [](int n, WPARAM w, LPARAM l) -> LRESULT {
            order.push_back(1);
            return CallNextHookEx(nullptr, n, w, l);
        },
        nullptr, 0);
    self = SetWindowsHookExW(
        WH_KEYBOARD_LL,
        [](int n, WPARAM w, LPARAM l) -> LRESULT {
            order.push_back(2);
            UnhookWindowsHookEx(self);
            return CallNextHookEx(nullptr, n, w, l);
        },
        nullptr, 0);
    Key(24, true);
    Key(24, false);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(Passed.size(), 2u); // the hook procedure and the tail behind them still saw both
    EXPECT_EQ(TakeCalls(), (Strings{"down 81", "up 81"}));
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    EXPECT_FALSE(UnhookWindowsHookEx(first));
    EXPECT_FALSE(UnhookWindowsHookEx(self));
    EXPECT_EQ(SetWindowsHookExW(2, TailProc, nullptr, 0), nullptr); // WH_KEYBOARD: not offered
}

} // namespace
