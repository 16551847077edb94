// The switch for system-wide listening on a real X server: off, keys typed into
// another X client play nothing and the caption says keys play only in the
// window; on again, they play. A key held at the switch is let go, and the
// choice holds for the next window.
//
// Keys another client has taken: while a password prompt holds the keyboard
// grab, or the real i3lock locks the screen, a key typed plays no note and
// goes into no take; a note held at that moment is let go; afterwards keys
// play again. The program's own menu grabs the keyboard too, and does not
// silence it.
#include "app/uHook.h"
#include "app/uKeepControl.h"
#include "app/uMain.h"
#include "app/uTakeControl.h"
#include "platform/synth/uSynthEngine.h"
#include "record/uTakeRecorder.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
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

// Whether some client holds the keyboard grab, asked as the hook asks: a grab
// request for a window that is never mapped.
bool KeyboardGrabbed() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    ::Window w = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWOverrideRedirect, &a);
    const bool grabbed =
        XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == AlreadyGrabbed;
    XCloseDisplay(d);
    return grabbed;
}

// A password prompt: a client that holds the keyboard grab while it lives.
class TGrabbingClient {
public:
    TGrabbingClient() {
        FDisplay = XOpenDisplay(nullptr);
        if (!FDisplay) return;
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 300, 300, 200, 80, 0, 0, 0);
        XMapRaised(FDisplay, FWindow);
        XSync(FDisplay, False);
        for (int i = 0; i < 100 && !FGrabbed; ++i) {
            FGrabbed = XGrabKeyboard(FDisplay, FWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                       GrabSuccess;
            if (!FGrabbed) QTest::qWait(20);
        }
    }
    ~TGrabbingClient() { Release(); }
    bool Grabbed() const { return FGrabbed; }
    void Release() {
        if (!FDisplay) return;
        XUngrabKeyboard(FDisplay, CurrentTime);
        XCloseDisplay(FDisplay);
        FDisplay = nullptr;
        FGrabbed = false;
    }

private:
    Display* FDisplay = nullptr;
    ::Window FWindow = 0;
    bool FGrabbed = false;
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

namespace {

constexpr unsigned kKeycodeW = 25;

class PrivateKeys : public Listening {
protected:
    void SetUp() override {
        Listening::SetUp();
        WriteKeyMap("Key Q R 0 C4\nKey W R 0 D4\n");
        Open();
        ASSERT_TRUE(HookIsSystemWide());
        ASSERT_TRUE(FTyper.Ok());
    }
    // A key typed on the keyboard, whoever has it: true when its note played.
    bool Plays(unsigned keycode, int note) {
        Midi.Clear();
        FTyper.Type(keycode, true);
        FTyper.Type(keycode, false);
        const bool played = WaitFor([&] { return Has(Midi, 0x90, note); }, 1000);
        QTest::qWait(100);
        return played;
    }
    // A take's note ons of one note.
    static int NoteOns(const std::vector<TTakeEvent>& events, int note) {
        int n = 0;
        for (const TTakeEvent& e : events)
            if ((e.Msg & 0xF0) == 0x90 && ((e.Msg >> 8) & 0x7F) == unsigned(note) && (e.Msg >> 16) != 0) ++n;
        return n;
    }
    static int NoteOffs(const std::vector<TTakeEvent>& events, int note) {
        int n = 0;
        for (const TTakeEvent& e : events)
            if (((e.Msg & 0xF0) == 0x80 || ((e.Msg & 0xF0) == 0x90 && (e.Msg >> 16) == 0)) &&
                ((e.Msg >> 8) & 0x7F) == unsigned(note))
                ++n;
        return n;
    }

    TOtherClient FTyper;
};

} // namespace

TEST_F(PrivateKeys, APasswordPromptsGrabSilencesEveryKeyAndLetsGoTheHeldOne) {
    EXPECT_TRUE(Plays(kKeycodeQ, 60)) << "before the prompt";
    ASSERT_TRUE(WaitFor([&] { return Window->Takes()->MenuRecStart->isEnabled(); }));
    Window->Takes()->MenuRecStart->trigger();
    ASSERT_TRUE(Window->Takes()->Recorder()->Recording());

    // Q held down when the prompt takes the keyboard.
    Midi.Clear();
    FTyper.Type(kKeycodeQ, true);
    ASSERT_TRUE(WaitFor([&] { return Has(Midi, 0x90, 60); }));
    auto prompt = std::make_unique<TGrabbingClient>();
    ASSERT_TRUE(prompt->Grabbed());
    EXPECT_TRUE(WaitFor([&] { return Has(Midi, 0x80, 60); }, 1000)) << "the held note sounds on";
    FTyper.Type(kKeycodeQ, false);

    EXPECT_FALSE(Plays(kKeycodeW, 62)) << "W typed into the password prompt played";
    EXPECT_FALSE(Plays(kKeycodeQ, 60)) << "Q typed into the password prompt played";
    ASSERT_TRUE(Key("W"));
    EXPECT_TRUE(Key("W")->IsUp()) << "the on-screen key lit";

    // Keys typed before the source has seen the grab end may have been typed
    // into the prompt, and are dropped; 100 ms after it they play.
    prompt->Release();
    QTest::qWait(100);
    EXPECT_TRUE(Plays(kKeycodeW, 62)) << "keys stay silent after the grab";

    Window->Takes()->MenuRecStop->trigger();
    const std::vector<TTakeEvent> take = Window->Takes()->Recorder()->Events();
    EXPECT_EQ(NoteOns(take, 60), 1) << "Q: its first press only";
    EXPECT_EQ(NoteOffs(take, 60), 1) << "the held Q's note off, at the grab";
    EXPECT_EQ(NoteOns(take, 62), 1) << "W: after the prompt only";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(PrivateKeys, WhatWasJustPlayedIsForgottenOnceAnotherProgramIsSeenHoldingTheKeyboard) {
    TKeepBuffer& kept = Window->Takes()->Keep()->Buffer();
    EXPECT_TRUE(Plays(kKeycodeQ, 60));
    EXPECT_TRUE(kept.HasNotes()) << "kept without a take";
    auto prompt = std::make_unique<TGrabbingClient>();
    ASSERT_TRUE(prompt->Grabbed());
    EXPECT_FALSE(Plays(kKeycodeW, 62)); // the key that lets the source see the grab
    EXPECT_EQ(kept.Size(), 0u) << "emptied at the grab";
    prompt->Release();
    QTest::qWait(100);
    EXPECT_TRUE(Plays(kKeycodeW, 62));
    EXPECT_TRUE(kept.HasNotes()) << "what is played after it is kept again";
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(PrivateKeys, TheRealScreenLockerSilencesTheKeysTypedIntoIt) {
    const QString i3lock = QStandardPaths::findExecutable(QStringLiteral("i3lock"));
    if (i3lock.isEmpty()) GTEST_SKIP() << "i3lock is not installed";
    EXPECT_TRUE(Plays(kKeycodeW, 62)) << "before the lock";
    ASSERT_FALSE(KeyboardGrabbed());
    QProcess locker;
    locker.start(i3lock, {QStringLiteral("-n")});
    ASSERT_TRUE(locker.waitForStarted());
    ASSERT_TRUE(WaitFor([] { return KeyboardGrabbed(); }, 5000)) << "i3lock did not grab the keyboard";
    for (unsigned keycode : {kKeycodeW, kKeycodeQ, kKeycodeW})
        EXPECT_FALSE(Plays(keycode, keycode == kKeycodeQ ? 60 : 62))
            << "a key typed into the lock screen played";
    locker.terminate();
    ASSERT_TRUE(locker.waitForFinished(3000));
    ASSERT_TRUE(WaitFor([] { return !KeyboardGrabbed(); }));
    QTest::qWait(100);
    EXPECT_TRUE(Plays(kKeycodeW, 62)) << "after the lock";
}

TEST_F(PrivateKeys, TheProgramsOwnMenuDoesNotSilenceIt) {
    QMenu* menu = Window->MenuSet;
    ASSERT_TRUE(menu);
    menu->popup(Window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    ASSERT_TRUE(WaitFor([] { return KeyboardGrabbed(); }, 2000)) << "Qt took no grab for its menu";
    EXPECT_TRUE(Plays(kKeycodeQ, 60)) << "a key typed while our own menu is open";
    menu->hide();
}

namespace {

// The program at its defaults, playing through the test sound server.
class PrivateKeysHeard : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
        FI3lock = QStandardPaths::findExecutable(QStringLiteral("i3lock"));
        if (FI3lock.isEmpty()) GTEST_SKIP() << "i3lock is not installed";
        TSynthSettings s = Engine.Settings();
        s.Offline = false;
        Engine.SetSettings(s);
        Open("Key W R 0 D4\n");
        ASSERT_TRUE(Engine.WaitLoaded(10000));
        ASSERT_TRUE(FTyper.Ok());
    }
    // W held for 400 ms: what the sink played from the press on.
    std::vector<float> HoldW(TSinkRecorder& sink) {
        sink.Clear();
        FTyper.Type(kKeycodeW, true);
        QTest::qWait(400);
        FTyper.Type(kKeycodeW, false);
        return sink.Samples();
    }

    QString FI3lock;
    TOtherClient FTyper;
};

} // namespace

TEST_F(PrivateKeysHeard, AKeyTypedIntoTheLockScreenIsNotHeardOnTheSink) {
    TSinkRecorder sink;
    ASSERT_TRUE(sink.Start());
    QProcess locker;
    locker.start(FI3lock, {QStringLiteral("-n")});
    ASSERT_TRUE(locker.waitForStarted());
    ASSERT_TRUE(WaitFor([] { return KeyboardGrabbed(); }, 5000)) << "i3lock did not grab the keyboard";
    const std::vector<float> locked = HoldW(sink);
    locker.terminate();
    ASSERT_TRUE(locker.waitForFinished(3000));
    ASSERT_TRUE(WaitFor([] { return !KeyboardGrabbed(); }));
    QTest::qWait(300); // the last of anything played dies away
    const std::vector<float> unlocked = HoldW(sink);
    sink.Stop();
    const double lockedDb = Db(Rms(locked)), unlockedDb = Db(Rms(unlocked));
    const double pitch = unlocked.size() > 9600
                             ? FundamentalHz(unlocked, 4800, unlocked.size() - 2400, TSinkRecorder::Rate)
                             : 0;
    std::printf("W typed into i3lock: %.1f dBFS; after it: %.1f dBFS at %.1f Hz\n", lockedDb, unlockedDb,
                pitch);
    EXPECT_GT(locked.size(), std::size_t(TSinkRecorder::Rate / 4))
        << "the sink recorded nothing while locked";
    EXPECT_LT(lockedDb, -70.0) << "W typed into the lock screen was heard";
    EXPECT_GT(unlockedDb, -50.0) << "W was not heard after the lock";
    EXPECT_NEAR(pitch, 293.66, 293.66 * 0.02);
}
