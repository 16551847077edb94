// A file name typed into our own save dialog on a real X server, with keys
// heard system-wide: the name is typed, and not one note reaches the sink or
// the device; the same keys typed at the window itself play.
#include "app/uHook.h"
#include "app/uTakeControl.h"
#include "platform/synth/uSynthEngine.h"
#include "record/uTakeRecorder.h"
#include "support/uMidiRecorder.h"
#include "support/uSinkRecorder.h"
#include "support/uSoundAnalysis.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// "phrase1" on the X keyboard, and each letter mapped to a note.
const std::vector<std::pair<char, unsigned>> kName{{'p', 33}, {'h', 43}, {'r', 27}, {'a', 38},
                                                   {'s', 39}, {'e', 26}, {'1', 10}};
const QByteArray kKeyMap =
    "Key P R 0 C4\nKey H R 0 D4\nKey R R 0 E4\nKey A R 0 F4\nKey S R 0 G4\nKey E R 0 A4\nKey 1 R 0 B4\n";

void Type(const std::vector<std::pair<char, unsigned>>& keys) {
    Display* dpy = XOpenDisplay(nullptr);
    for (const auto& [c, keycode] : keys) {
        XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
        XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
        XSync(dpy, False);
        QTest::qWait(60);
    }
    XCloseDisplay(dpy);
}

int NoteOns(const TMidiRecorder& midi) {
    int n = 0;
    for (DWORD v : midi.Shorts())
        if ((v & 0xF0) == 0x90 && ((v >> 16) & 0x7F) > 0) ++n;
    return n;
}

class TypingIntoOurDialog : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
        TSynthSettings s = Engine.Settings();
        s.Offline = false;
        Engine.SetSettings(s);
        if (!HookHandle) InstallHook();
        Open(kKeyMap, 0);
        Window->MenuDelay->setChecked(false);
        ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
        ASSERT_TRUE(Engine.WaitLoaded(10000));
    }
};

TEST_F(TypingIntoOurDialog, TheNameIsTypedAndNoNoteSounds) {
    TSinkRecorder sink;
    ASSERT_TRUE(sink.Start());
    TMidiRecorder midi;

    // A take to save: the same keys, typed at the window, play and are recorded.
    Window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->isActiveWindow(); }));
    Window->Takes()->MenuRecStart->trigger();
    sink.Clear();
    Type(kName);
    QTest::qWait(400);
    const double playedRms = Rms(sink.Samples());
    const int playedNotes = NoteOns(midi);
    Window->Takes()->MenuRecStop->trigger();
    ASSERT_TRUE(WaitFor([&] { return Window->Takes()->MenuRecSave->isEnabled(); }));
    const std::int64_t takeLength = Window->Takes()->Recorder()->LengthNs();

    // The save dialog, its name field focused, as 录音另存为… opens it.
    Window->Takes()->MenuRecSave->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        dialog = Window->findChild<QFileDialog*>(QStringLiteral("TakeSaveDialog"));
        return dialog && dialog->isActiveWindow();
    }));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << "not Qt's own file dialog";
    name->setFocus();
    name->clear();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == name; }));

    midi.Clear();
    QTest::qWait(300);
    sink.Clear();
    Type(kName);
    QTest::qWait(700);
    const std::vector<float> typed = sink.Samples();
    const double typedRms = Rms(typed);
    std::printf("typed at the window: %d note ons, sink RMS %.5f\n", playedNotes, playedRms);
    std::printf("typed into the save dialog's name field: \"%s\", %d note ons, sink RMS %.6f over %.2f s\n",
                qPrintable(name->text()), NoteOns(midi), typedRms,
                typed.size() / double(TSinkRecorder::Rate));
    EXPECT_EQ(playedNotes, int(kName.size()));
    EXPECT_GT(playedRms, 0.001) << "the keys typed at the window sound";
    EXPECT_EQ(name->text(), QStringLiteral("phrase1"));
    EXPECT_EQ(NoteOns(midi), 0);
    EXPECT_LT(typedRms, 0.0005) << "a note sounded while typing the name";
    // Nothing was added to the take.
    EXPECT_EQ(Window->Takes()->Recorder()->LengthNs(), takeLength);
    dialog->reject();
}

} // namespace
