// The lock keys on a real X server: toggling them with keybd_event, reading
// them back with GetKeyboardState, a lamp click that toggles its lock, and
// the same calls without any X display.
#include "keys/uKeyboard.h"
#include "platform/x11/uKeyState.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// The indicator as a separate client of the server sees it (defined at the
// end of the file, away from the X headers' macros).
bool ServerIndicator(const char* name);

bool LockOn(std::uint8_t vk) {
    std::uint8_t state[256];
    EXPECT_TRUE(GetKeyboardState(state));
    return state[vk] & 1;
}

// Presses and releases the lock key the way a lamp click does.
void StrikeLock(std::uint8_t vk) {
    const auto scan = std::uint8_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    keybd_event(vk, scan, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(vk, scan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

class LockKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-test-servers.sh";
        CloseKeyStateDisplay();
    }
    void TearDown() override { CloseKeyStateDisplay(); }
};

TEST_F(LockKeys, KeybdEventTogglesEachLockOnTheServer) {
    struct TLock {
        std::uint8_t Vk;
        const char* Indicator;
    };
    for (const TLock& lock :
         {TLock{VK_CAPITAL, "Caps Lock"}, TLock{VK_NUMLOCK, "Num Lock"}, TLock{VK_SCROLL, "Scroll Lock"}}) {
        const bool before = LockOn(lock.Vk);
        EXPECT_EQ(ServerIndicator(lock.Indicator), before) << lock.Indicator;
        StrikeLock(lock.Vk);
        EXPECT_EQ(LockOn(lock.Vk), !before) << lock.Indicator;
        EXPECT_EQ(ServerIndicator(lock.Indicator), !before) << lock.Indicator;
        StrikeLock(lock.Vk);
        EXPECT_EQ(LockOn(lock.Vk), before) << lock.Indicator;
    }
}

TEST_F(LockKeys, ScrollLockPressReportedByTheHookTogglesOnce) {
    const bool before = LockOn(VK_SCROLL);
    ScrollLockKeyDown();
    EXPECT_EQ(LockOn(VK_SCROLL), !before);
    EXPECT_EQ(ServerIndicator("Scroll Lock"), !before);
    ScrollLockKeyDown();
    EXPECT_EQ(LockOn(VK_SCROLL), before);

    // The hook reports keybd_event's own press too; it has toggled already.
    StrikeLock(VK_SCROLL);
    ScrollLockKeyDown();
    EXPECT_EQ(LockOn(VK_SCROLL), !before);
    ScrollLockKeyDown(); // a real press after it
    EXPECT_EQ(LockOn(VK_SCROLL), before);
}

TEST_F(LockKeys, StateHoldsOnlyTheToggleBitsOfTheThreeLocks) {
    std::uint8_t state[256];
    std::memset(state, 0xAA, sizeof state);
    ASSERT_TRUE(GetKeyboardState(state));
    for (int vk = 0; vk < 256; ++vk)
        if (vk != VK_CAPITAL && vk != VK_NUMLOCK && vk != VK_SCROLL) {
            EXPECT_EQ(state[vk], 0) << vk;
        }
    for (int vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL})
        EXPECT_LE(state[vk], 1) << vk;
}

TEST_F(LockKeys, LampClickTogglesItsLockAndShowsItAfterTheRelease) {
    QWidget sheet;
    sheet.resize(958, 280);
    QList<TPolygon*> keys;
    BuildKeyboard(0, &sheet, keys, {}, {});
    ASSERT_TRUE(CapsLockLamp);
    UpdateLockLamps();
    const bool before = LockOn(VK_CAPITAL);
    EXPECT_EQ(CapsLockLamp->Tag(), before ? 1 : 0);

    // The main window's lamp handlers: strike the lock, refresh 30 ms after the release.
    QTimer lockTime;
    lockTime.setInterval(30);
    QObject::connect(&lockTime, &QTimer::timeout, [&] {
        lockTime.stop();
        UpdateLockLamps();
    });
    for (TPolygon* lamp : {NumLockLamp.data(), CapsLockLamp.data(), ScrollLockLamp.data()}) {
        lamp->OnMouseDownEx = [](TPolygon* s, TMouseButton, TShiftState, int, int, bool& Allow,
                                 std::span<const QPoint>) {
            Allow = false;
            if (const std::uint8_t vk = LampLockKey(s)) StrikeLock(vk);
        };
        lamp->OnMouseUp = [&](TPolygon* s, TMouseButton, TShiftState, int, int) {
            if (LampLockKey(s)) lockTime.start();
        };
    }
    const TColor shown = CapsLockLamp->BrushColor();
    CapsLockLamp->SimMouseDown(mbLeft, 5, 4);
    EXPECT_EQ(CapsLockLamp->BrushColor(), shown); // no pressed colour
    CapsLockLamp->SimMouseUp(mbLeft, 5, 4);
    EXPECT_EQ(CapsLockLamp->Tag(), before ? 1 : 0); // not yet refreshed

    QElapsedTimer t;
    t.start();
    while (CapsLockLamp->Tag() == (before ? 1 : 0) && t.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_EQ(CapsLockLamp->Tag(), before ? 0 : 1);
    EXPECT_EQ(CapsLockLamp->UpColor(), before ? LampOffColor : LampOnColor);
    EXPECT_EQ(ServerIndicator("Caps Lock"), !before);

    StrikeLock(VK_CAPITAL); // leave the server as it was
    for (TPolygon* k : keys)
        delete k;
    FreeLockLamps();
}

TEST_F(LockKeys, WithoutAnXDisplayNothingIsReadOrPressed) {
    const std::string display = std::getenv("DISPLAY");
    const bool capsBefore = LockOn(VK_CAPITAL);
    const bool scrollBefore = LockOn(VK_SCROLL);
    for (const char* bad : {static_cast<const char*>(""), ":65000", static_cast<const char*>(nullptr)}) {
        CloseKeyStateDisplay();
        if (bad) {
            setenv("DISPLAY", bad, 1);
        } else {
            unsetenv("DISPLAY");
        }
        std::uint8_t state[256];
        std::memset(state, 0xAA, sizeof state);
        EXPECT_FALSE(GetKeyboardState(state));
        for (std::uint8_t b : state)
            EXPECT_EQ(b, 0);
        StrikeLock(VK_CAPITAL);
        StrikeLock(VK_SCROLL);
        if (!bad) ScrollLockKeyDown();
        EXPECT_EQ(MapVirtualKeyW(VK_CAPITAL, MAPVK_VK_TO_VSC), 0x3Au);
    }
    setenv("DISPLAY", display.c_str(), 1);
    CloseKeyStateDisplay();
    // An odd number of tries of each call: one that got through would show.
    EXPECT_EQ(LockOn(VK_CAPITAL), capsBefore);
    EXPECT_EQ(LockOn(VK_SCROLL), scrollBefore);
}

TEST(MapVirtualKey, GivesWindowsScanCodesBothWays) {
    struct TCase {
        unsigned Code, Type, Result;
    };
    const TCase cases[] = {
        {VK_NUMLOCK, MAPVK_VK_TO_VSC, 0x45},
        {VK_CAPITAL, MAPVK_VK_TO_VSC, 0x3A},
        {VK_SCROLL, MAPVK_VK_TO_VSC, 0x46},
        {'A', MAPVK_VK_TO_VSC, 0x1E},
        {13, MAPVK_VK_TO_VSC, 0x1C},
        {163, MAPVK_VK_TO_VSC, 0x1D},
        {7, MAPVK_VK_TO_VSC, 0},
        {0x2A, MAPVK_VSC_TO_VK, 16},
        {0x36, MAPVK_VSC_TO_VK, 16},
        {0x45, MAPVK_VSC_TO_VK, VK_NUMLOCK},
        {0x47, MAPVK_VSC_TO_VK, 36},
        {0x35, MAPVK_VSC_TO_VK, 191},
        {0, MAPVK_VSC_TO_VK, 0},
        {VK_CAPITAL, 2, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MapVirtualKeyW(c.Code, c.Type), c.Result) << c.Code << "/" << c.Type;
}

} // namespace

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {
bool ServerIndicator(const char* name) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Bool on = False;
    XkbGetNamedIndicator(dpy, XInternAtom(dpy, name, False), nullptr, &on, nullptr, nullptr);
    XCloseDisplay(dpy);
    return on;
}
} // namespace
