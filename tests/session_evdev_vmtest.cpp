// The kernel's input devices while the session is private, on a real kernel
// (the test VM, with logind faked on private buses: scripts/with-session-mocks.sh):
// a uinput keyboard plays C4; with the session locked, or inactive, every
// device is closed and its keys play nothing; back, the devices open again and
// the key plays.
#include "app/uHook.h"
#include "app/uMain.h"
#include "support/uMidiRecorder.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

namespace {

// A keyboard the kernel believes in, plugged in when made, unplugged when freed.
class TUinputKeyboard {
public:
    TUinputKeyboard() {
        libevdev* dev = libevdev_new();
        libevdev_set_name(dev, "Brindlet session test keyboard");
        libevdev_enable_event_type(dev, EV_KEY);
        for (unsigned code = KEY_ESC; code <= KEY_KPDOT; ++code)
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        if (libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &FUinput) < 0)
            FUinput = nullptr;
        libevdev_free(dev);
    }
    ~TUinputKeyboard() {
        if (FUinput) libevdev_uinput_destroy(FUinput);
    }
    bool Plugged() const { return FUinput != nullptr; }
    void Key(unsigned code, bool down) {
        libevdev_uinput_write_event(FUinput, EV_KEY, code, down ? 1 : 0);
        libevdev_uinput_write_event(FUinput, EV_SYN, SYN_REPORT, 0);
    }

private:
    libevdev_uinput* FUinput = nullptr;
};

void Mock(const QStringList& args) {
    const int rc = QProcess::execute(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(BRINDLET_SOURCE_DIR "/tests/support/session-mock.py")} + args);
    ASSERT_EQ(rc, 0) << args.join(' ').toStdString();
}

class SessionDevices : public ::testing::Test, public TTestWindow {};

} // namespace

TEST_F(SessionDevices, ClosedWhileTheSessionIsLockedOrInactiveAndOpenedAgainAfter) {
    if (!QFile::exists("/dev/uinput")) GTEST_SKIP() << "no /dev/uinput: run in the test VM";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) << "run under with-session-mocks.sh";
    TUinputKeyboard keyboard;
    ASSERT_TRUE(keyboard.Plugged());
    Open("Key Q R 0 C4\n");
    Window->MenuDelay->setChecked(false);
    ASSERT_TRUE(WaitFor([] { return HookKeyboardsOpen() >= 1; }, 10000))
        << "the uinput keyboard was not opened";
    TMidiRecorder midi;
    const auto plays = [&] {
        midi.Clear();
        keyboard.Key(KEY_Q, true);
        keyboard.Key(KEY_Q, false);
        const bool played =
            WaitFor([&] { return midi.Shorts().contains(DWORD(0x90 + 60 * 256 + 127 * 65536)); }, 3000);
        QTest::qWait(300);
        return played;
    };
    EXPECT_TRUE(plays()) << "before";
    const std::vector<std::pair<QStringList, QStringList>> changes{
        {{"locked", "true"}, {"locked", "false"}},
        {{"active", "false"}, {"active", "true"}},
    };
    for (const auto& [enter, leave] : changes) {
        SCOPED_TRACE(enter.join(' ').toStdString());
        Mock(enter);
        EXPECT_TRUE(WaitFor([] { return HookSessionPrivate(); }, 10000));
        EXPECT_EQ(HookKeyboardsOpen(), 0) << "a device is still open";
        EXPECT_FALSE(plays()) << "Q played while the session is private";
        Mock(leave);
        EXPECT_TRUE(WaitFor([] { return !HookSessionPrivate() && HookKeyboardsOpen() >= 1; }, 10000))
            << "the devices were not opened again";
        EXPECT_TRUE(plays()) << "after";
    }
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}
