// A locked or inactive session is never heard: logind and the screensaver
// faked on private buses (scripts/with-session-mocks.sh). The session's
// LockedHint, its Active, its Lock and Unlock signals, the manager's
// PrepareForSleep and the screensaver's ActiveChanged each silence the keys
// and let a held note go; back again, keys play.
#include "app/uHook.h"
#include "app/uMain.h"
#include "support/uMidiRecorder.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QAction>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// X keycodes under the usual evdev numbering are the kernel's key codes plus 8: KEY_Q 16 gives 24,
// KEY_W 17 gives 25.
constexpr unsigned kKeycodeQ = 24, kKeycodeW = 25;

// Changes the faked session: tests/support/session-mock.py ARGS.
void Mock(const QStringList& args) {
    const int rc = QProcess::execute(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(BRINDLET_SOURCE_DIR "/tests/support/session-mock.py")} + args);
    // A failed ASSERT leaves this function only; the test that called it runs on.
    ASSERT_EQ(rc, 0) << args.join(' ').toStdString();
}

// Compares status and note and masks the velocity off: C4 on channel 0 at any velocity matches
// 0x90 + 60 * 256 = 0x3C90.
bool Has(const TMidiRecorder& midi, DWORD status, int note) {
    for (DWORD v : midi.Shorts())
        if ((v & 0xFFFF) == status + DWORD(note) * 256) return true;
    return false;
}

struct TCase {
    const char* Name;
    QStringList Enter, Leave;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

class SessionLock : public ::testing::TestWithParam<TCase>, public TTestWindow {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
            << "run under with-session-mocks.sh";
        FDisplay = XOpenDisplay(nullptr);
        ASSERT_TRUE(FDisplay);
        Open("Key Q R 0 C4\nKey W R 0 D4\n");
        Window->MenuDelay->setChecked(false);
        // The keys typed here come from the X server, not from Qt events, so none may be sent
        // before the hook listens system-wide.
        ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); }));
    }
    void TearDown() override {
        // TearDown runs even after a failed ASSERT in SetUp, when the display may still be null.
        if (FDisplay) XCloseDisplay(FDisplay);
    }
    void Type(unsigned keycode, bool down) {
        XTestFakeKeyEvent(FDisplay, keycode, down, CurrentTime);
        // Xlib buffers requests; without the flush the key could stay in the buffer while the test
        // waits for its note.
        XFlush(FDisplay);
    }
    // Presses and releases one key and waits up to a second for its note on; a silent key costs
    // that whole second. The 100 ms after it let late messages arrive before the next Clear.
    bool Plays(unsigned keycode, int note) {
        Midi.Clear();
        Type(keycode, true);
        Type(keycode, false);
        const bool played = WaitFor([&] { return Has(Midi, 0x90, note); }, 1000);
        QTest::qWait(100);
        return played;
    }

    Display* FDisplay = nullptr;
    TMidiRecorder Midi;
};

} // namespace

TEST_P(SessionLock, SilencesTheKeysAndLetsTheHeldNoteGoUntilTheSessionIsBack) {
    const TCase& c = GetParam();
    ASSERT_TRUE(WaitFor([] { return !HookSessionPrivate(); }));
    // Proves that W plays at all, without which its silence below would mean nothing.
    EXPECT_TRUE(Plays(kKeycodeW, 62)) << "before";

    Midi.Clear();
    Type(kKeycodeQ, true);
    ASSERT_TRUE(WaitFor([&] { return Has(Midi, 0x90, 60); }));
    Mock(c.Enter);
    EXPECT_TRUE(WaitFor([] { return HookSessionPrivate(); }, 3000)) << "the change was not read";
    // Q is still down here, so the note off comes from the session's change and not from the key's
    // release.
    EXPECT_TRUE(WaitFor([&] { return Has(Midi, 0x80, 60); }, 1000)) << "the held note sounds on";
    Type(kKeycodeQ, false);
    EXPECT_FALSE(Plays(kKeycodeW, 62)) << "W typed while the session is private played";

    Mock(c.Leave);
    EXPECT_TRUE(WaitFor([] { return !HookSessionPrivate(); }, 3000));
    EXPECT_TRUE(Plays(kKeycodeW, 62)) << "after";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, SessionLock,
                         ::testing::Values(TCase{"LockedHint", {"locked", "true"}, {"locked", "false"}},
                                           TCase{"Inactive", {"active", "false"}, {"active", "true"}},
                                           TCase{"LockSignal", {"lock"}, {"unlock"}},
                                           TCase{"PrepareForSleep", {"sleep", "true"}, {"sleep", "false"}},
                                           TCase{"ScreenSaver", {"saver", "true"}, {"saver", "false"}}),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             // Becomes the end of the test's name, so each Name must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.Name);
                         });
