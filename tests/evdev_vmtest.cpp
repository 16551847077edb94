// System-wide keys from the kernel's input devices, on a real kernel (run in
// the test VM: scripts/with-vm.sh --pulse): uinput keyboards type Q while the
// window never has the focus (their keys do not reach the VM's X server, only
// /dev/input), and the test sink hears C4, or nothing with the switch off.
#include "app/uHook.h"
#include "app/uMain.h"
#include "platform/evdev/uEvdevSource.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A keyboard the kernel believes in, plugged in when made, unplugged when freed.
class TUinputKeyboard {
public:
    explicit TUinputKeyboard(const char* name) {
        libevdev* dev = libevdev_new();
        libevdev_set_name(dev, name);
        libevdev_enable_event_type(dev, EV_KEY);
        for (unsigned code = KEY_ESC; code <= KEY_KPDOT; ++code)
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        libevdev_enable_event_type(dev, EV_LED);
        libevdev_enable_event_code(dev, EV_LED, LED_NUML, nullptr);
        if (libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &FUinput) < 0)
            FUinput = nullptr;
        libevdev_free(dev);
    }
    ~TUinputKeyboard() {
        if (FUinput) libevdev_uinput_destroy(FUinput);
    }
    bool Plugged() const { return FUinput != nullptr; }
    // Its node's name in /dev/input ("event5").
    QString Node() const {
        const char* node = FUinput ? libevdev_uinput_get_devnode(FUinput) : nullptr;
        return node ? QFileInfo(QString::fromLocal8Bit(node)).fileName() : QString();
    }
    void Key(unsigned code, bool down) {
        libevdev_uinput_write_event(FUinput, EV_KEY, code, down ? 1 : 0);
        libevdev_uinput_write_event(FUinput, EV_SYN, SYN_REPORT, 0);
    }

private:
    libevdev_uinput* FUinput = nullptr;
};

// One window for the whole suite: under emulation each new one costs seconds.
class KernelKeyboards : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QFile::exists("/dev/uinput") || !TSinkRecorder::Available()) return;
        First = new TUinputKeyboard("Brindlet test keyboard 1");
        if (!First->Plugged()) return;
        Engine = new TSynthEngine; // device 0, at the defaults, on the test's sound server
        SetExceptionSink([](const QString& t) { Reports.append(t); });
        Dir = new QTemporaryDir;
        SavedAppPath = AppPath;
        AppPath = Dir->path() + "/";
        QFile f(AppPath + "Brindlet.txt");
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("Key Q R 0 C4\n");
        f.close();
        Window = new TMain(*Engine);
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window)) return;
        // The SoundFont loads in the background, slowly under emulation: a key before it is silent.
        Engine->WaitLoaded(60000);
        Window->MenuDelay->setChecked(false);
        // The devices were looked at when the application started, before this
        // keyboard existed: the switch, off and on again, opens every keyboard now.
        Window->MenuSystemWide->trigger();
        Window->MenuSystemWide->trigger();
    }
    static void TearDownTestSuite() {
        delete Window;
        Window = nullptr;
        delete Engine;
        Engine = nullptr;
        delete First;
        First = nullptr;
        if (Dir) AppPath = SavedAppPath;
        delete Dir;
        Dir = nullptr;
        SetExceptionSink({});
    }
    void SetUp() override {
        if (!QFile::exists("/dev/uinput")) GTEST_SKIP() << "no /dev/uinput: run in the test VM";
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
        ASSERT_TRUE(First && First->Plugged()) << "no uinput keyboard";
        ASSERT_TRUE(Window);
        if (!Window->MenuSystemWide->isChecked())
            Window->MenuSystemWide->trigger(); // after the switch-off case
        ASSERT_TRUE(Window->MenuSystemWide->isChecked());
        ASSERT_TRUE(WaitFor([] { return HookKeyboardsOpen() >= 1; }))
            << "no keyboard opened; denied: " << HookDevicesDenied() << ", switch enabled "
            << Window->MenuSystemWide->isEnabled();
        ASSERT_EQ(HookReach(), THookReach::AllApplications);
    }

    // What the sink heard while Q was held on `k`: how many 0.1 s stretches
    // sound at C4, and whether the note reached the device at all (a key lost,
    // or a sound lost). Under emulation the sound server may start late and
    // skip, so the stretches are counted wherever they are.
    struct THeard {
        int C4 = 0;
        bool Played = false;
        double Rms = 0;
        QString Pitches;
    };
    static THeard HeardFromQ(TUinputKeyboard& k) {
        TMidiRecorder midi;
        THeard h;
        TSinkRecorder rec;
        if (!rec.Start()) return h;
        k.Key(KEY_Q, true);
        QTest::qWait(2000); // long enough for a sound server under emulation to start the stream
        k.Key(KEY_Q, false);
        QTest::qWait(100);
        const std::vector<float> x = rec.Samples();
        rec.Stop();
        h.Played = midi.Shorts().contains(DWORD(0x90 + 60 * 256 + 127 * 65536));
        h.Rms = Rms(x);
        // Pitch estimates are slow under emulation: three stretches at C4 are enough.
        const std::size_t step = TSinkRecorder::Rate / 10;
        for (std::size_t from = 0; from + step <= x.size() && h.C4 < 3; from += step) {
            if (Rms(x, from, from + step) < 0.002) continue;
            const double hz = FundamentalHz(x, from, from + step, TSinkRecorder::Rate);
            h.Pitches += QString::number(hz, 'f', 1) + ' ';
            if (std::abs(hz - 261.63) < 261.63 * 0.02) ++h.C4;
        }
        return h;
    }

    static inline TSynthEngine* Engine = nullptr;
    static inline TUinputKeyboard* First = nullptr;
    static inline QTemporaryDir* Dir = nullptr;
    static inline QString SavedAppPath;
    static inline QStringList Reports;
    static inline TMain* Window = nullptr;
};

} // namespace

TEST_F(KernelKeyboards, QTypedOnAKeyboardPlaysC4WhateverHasTheFocus) {
    EXPECT_FALSE(Window->isActiveWindow());
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("珑弦软件")) << "the caption claims every application";
    const THeard h = HeardFromQ(*First);
    EXPECT_TRUE(h.Played) << "no note on C4 reached the device";
    EXPECT_GE(h.C4, 3) << "pitches heard: " << h.Pitches.toStdString();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(KernelKeyboards, AKeyboardPluggedInAfterTheStartPlaysToo) {
    const int before = HookKeyboardsOpen();
    TUinputKeyboard second("Brindlet test keyboard 2");
    ASSERT_TRUE(second.Plugged());
    ASSERT_TRUE(WaitFor([&] { return HookKeyboardsOpen() > before; }, 10000))
        << "the new keyboard was never opened";
    const THeard h = HeardFromQ(second);
    EXPECT_TRUE(h.Played) << "no note on C4 reached the device";
    EXPECT_GE(h.C4, 3) << "pitches heard: " << h.Pitches.toStdString();
}

TEST_F(KernelKeyboards, WithTheSwitchOffEveryDeviceIsClosedAndNothingIsHeard) {
    Window->MenuSystemWide->trigger();
    ASSERT_FALSE(Window->MenuSystemWide->isChecked());
    EXPECT_EQ(HookKeyboardsOpen(), 0);
    EXPECT_EQ(HookReach(), THookReach::OwnWindow);
    const THeard h = HeardFromQ(*First);
    EXPECT_FALSE(h.Played) << "a note reached the device";
    EXPECT_LT(h.Rms, 1e-4) << "the sink heard something: " << h.Pitches.toStdString();
}

namespace {

// The VM's own keyboards (the PS/2 one), taken from their driver for as long
// as the object lives, so no keyboard at all is there.
class TNoVmKeyboard {
public:
    TNoVmKeyboard() {
        const QString driver = QStringLiteral("/sys/bus/serio/drivers/atkbd/");
        for (const QString& port :
             QDir(driver).entryList({QStringLiteral("serio*")}, QDir::System | QDir::Dirs))
            if (Write(driver + "unbind", port)) FPorts.append(port);
    }
    ~TNoVmKeyboard() {
        for (const QString& port : FPorts)
            Write(QStringLiteral("/sys/bus/serio/drivers/atkbd/bind"), port);
    }

private:
    static bool Write(const QString& path, const QString& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toLatin1()) == text.size();
    }
    QStringList FPorts;
};

// The keyboards open once plugging and unplugging have been handled: the
// count no longer changes for a second.
int SettledKeyboards() {
    int n = HookKeyboardsOpen();
    for (int same = 0; same < 4;) {
        QTest::qWait(250);
        const int now = HookKeyboardsOpen();
        same = now == n ? same + 1 : 0;
        n = now;
    }
    return n;
}

constexpr DWORD kQOn = DWORD(0x90 + 60 * 256 + 127 * 65536);

bool QEnded(const TMidiRecorder& midi) {
    for (DWORD m : midi.Shorts())
        if ((m & 0xFFFF) == 0x80 + 60 * 256 || ((m & 0xFFFF) == 0x90 + 60 * 256 && (m >> 16) == 0))
            return true;
    return false;
}

} // namespace

// With the option on, keyboards are watched for even when there is none at
// the start: one that connects later (a Bluetooth keyboard) plays.
TEST_F(KernelKeyboards, WithNoKeyboardAtTheStartOnePluggedInLaterPlays) {
    Window->MenuSystemWide->trigger(); // off: every device closed
    delete First;
    First = nullptr;
    {
        const TNoVmKeyboard none;
        ASSERT_FALSE(TEvdevSource::AnyKeyboardReadable()) << "a keyboard is still there";
        Window->MenuSystemWide->trigger(); // on again, with no keyboard anywhere
        ASSERT_TRUE(Window->MenuSystemWide->isChecked());
        EXPECT_EQ(HookKeyboardsOpen(), 0);
        QTest::qWait(4000);
        TUinputKeyboard later("Brindlet test keyboard plugged in later");
        ASSERT_TRUE(later.Plugged());
        EXPECT_TRUE(WaitFor([] { return HookKeyboardsOpen() == 1; }, 10000))
            << "the new keyboard was never opened";
        EXPECT_EQ(HookReach(), THookReach::AllApplications);
        const THeard h = HeardFromQ(later);
        EXPECT_TRUE(h.Played) << "no note on C4 reached the device";
        EXPECT_GE(h.C4, 3) << "pitches heard: " << h.Pitches.toStdString();
    }
    First = new TUinputKeyboard("Brindlet test keyboard 1");
    // The next case's set-up finds it opened, or switches the option off and on.
    if (!WaitFor([] { return HookKeyboardsOpen() >= 1; }, 10000)) {
        Window->MenuSystemWide->trigger();
        Window->MenuSystemWide->trigger();
    }
}

// A keyboard whose node is made anew under the same name before its old
// descriptor reported the end (a USB reset on resume) plays again.
TEST_F(KernelKeyboards, AKeyboardMadeAnewUnderTheSameNamePlaysAgain) {
    const int before = SettledKeyboards() + 1;
    auto k = std::make_unique<TUinputKeyboard>("Brindlet test keyboard reset");
    ASSERT_TRUE(k->Plugged());
    ASSERT_TRUE(WaitFor([&] { return HookKeyboardsOpen() == before; }, 10000));
    const QString node = k->Node();
    // Gone and back with no event handled in between.
    k.reset();
    k = std::make_unique<TUinputKeyboard>("Brindlet test keyboard reset");
    ASSERT_TRUE(k->Plugged());
    ASSERT_EQ(k->Node(), node) << "the new keyboard did not get the old one's name";
    QTest::qWait(1000);
    EXPECT_EQ(HookKeyboardsOpen(), before) << "the new keyboard was not opened";
    const THeard h = HeardFromQ(*k);
    EXPECT_TRUE(h.Played) << "no note on C4 reached the device";
}

// A key held on two keyboards sounds until both let it go.
TEST_F(KernelKeyboards, AKeyHeldOnTwoKeyboardsSoundsUntilBothLetGo) {
    const int before = SettledKeyboards();
    TUinputKeyboard second("Brindlet test keyboard 2");
    ASSERT_TRUE(second.Plugged());
    ASSERT_TRUE(WaitFor([&] { return HookKeyboardsOpen() > before; }, 10000));
    TMidiRecorder midi;
    First->Key(KEY_Q, true);
    second.Key(KEY_Q, true);
    ASSERT_TRUE(WaitFor([&] { return midi.Shorts().contains(kQOn); }, 5000));
    First->Key(KEY_Q, false);
    QTest::qWait(1000);
    EXPECT_FALSE(QEnded(midi)) << "the note ended while the second keyboard still held Q";
    EXPECT_EQ(midi.Shorts().count(kQOn), 1) << "struck once";
    second.Key(KEY_Q, false);
    EXPECT_TRUE(WaitFor([&] { return QEnded(midi); }, 5000)) << "the note did not end when both let go";
}
