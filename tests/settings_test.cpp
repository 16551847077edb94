// What the program remembers between runs: the real window closed and opened
// again comes back as the user left it; a first run, a damaged file and bad
// values give the usual start-up state.
#include "app/uMain.h"
#include "app/uSettings.h"
#include "app/uSoundSource.h"
#include "audio/uMidiOut.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uException.h"
#include "support/uMidiRecorder.h"
#include "support/uPubFun.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"
#include "widgets/uVolumeBar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Everything written to stderr while it lives.
class TStderrCapture {
public:
    TStderrCapture() {
        EXPECT_TRUE(FFile.open());
        std::fflush(stderr);
        FSaved = dup(2);
        dup2(FFile.handle(), 2);
    }
    ~TStderrCapture() { Restore(); }
    QString Text() {
        Restore();
        FFile.seek(0);
        return QString::fromUtf8(FFile.readAll());
    }

private:
    void Restore() {
        if (FSaved < 0) return;
        std::fflush(stderr);
        dup2(FSaved, 2);
        close(FSaved);
        FSaved = -1;
    }
    QTemporaryFile FFile;
    int FSaved = -1;
};

void WriteSettingsFile(const QByteArray& text) {
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    QFile f(SettingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.flush();
    // Qt keeps a file it has read until its size or time changes: make the time change.
    static int written = 0;
    f.setFileTime(QDateTime::currentDateTime().addSecs(-1000 + ++written), QFileDevice::FileModificationTime);
}

// The file's bytes as they are on the disk now.
QByteArray OnDisk() {
    QFile f(SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Lines(TStderrCapture& err) {
    return err.Text().split('\n').filter(QRegularExpression("^brindlet: "));
}

class Remembered : public ::testing::Test, public TTestWindow {
protected:
    void SetUp() override { WriteKeyMap("Key Q L 0 C4\nKey W R 0 E4\nStressL 90\n"); }
    void Open() { Start(); }
    QAction* Item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                if (QAction* inner = Item(a->menu(), text)) return inner;
            if (a->text() == text) return a;
        }
        return nullptr;
    }
    int CheckedStyle() const {
        for (int i = 0; i < Window->MKeys.size(); ++i)
            if (Window->MKeys[i]->isChecked()) return i;
        return -1;
    }
    // The usual start-up state, on a first run.
    void ExpectStartUpState() {
        EXPECT_EQ(Window->MenuInstruments->title(), QStringLiteral("乐器【平台钢琴 】"));
        EXPECT_EQ(Window->MidOut()->Timbre(), 0);
        EXPECT_EQ(CheckedStyle(), 0);
        EXPECT_EQ(Window->Gamut(), 0);
        EXPECT_TRUE(Window->MenuDelay->isChecked());
        EXPECT_FALSE(Window->MenuPiano->isChecked());
        EXPECT_EQ(Window->PianoList()[0]->Caption(), QString());
        EXPECT_EQ(Window->VolumeL()->Value(), Window->MidOut()->VolL()) << "the device's own";
        EXPECT_EQ(Window->StressL()->Value(), 90); // the key map's
        EXPECT_EQ(Window->StressR()->Value(), 127);
        EXPECT_TRUE(Window->MenuSystemWide->isChecked());
    }
};

} // namespace

TEST_F(Remembered, AFirstRunShowsTheStartUpStateAndLaterRunsComeBackAsLeft) {
    ASSERT_FALSE(QFile::exists(SettingsFilePath()));
    Open();
    ExpectStartUpState();

    // What a user does through the menus and bars.
    Window->MKeys[2]->trigger();
    Item(Window->MenuGamut, QStringLiteral(" &D"))->trigger();
    Item(Window->MenuInstruments, QStringLiteral(" 41 &小提琴"))->trigger();
    Window->MenuDelay->trigger();
    Window->MenuPiano->trigger();
    Window->VolumeL()->setValue(30000);
    Window->VolumeR()->setValue(20000);
    Window->StressL()->setValue(50);
    Window->StressR()->setValue(60);
    // Greyed here, where nothing beyond the window is heard; remembered all the same.
    Window->MenuSystemWide->setEnabled(true);
    Window->MenuSystemWide->trigger();
    Window.reset();
    EXPECT_TRUE(FlushSettings(5000));
    EXPECT_TRUE(QFile::exists(SettingsFilePath()));

    TMidiRecorder midi;
    Open();
    EXPECT_EQ(CheckedStyle(), 2);
    EXPECT_EQ(Window->Gamut(), 2);
    EXPECT_TRUE(Item(Window->MenuGamut, QStringLiteral(" &D"))->isChecked());
    EXPECT_EQ(Window->MenuInstruments->title(), QStringLiteral("乐器【小提琴】"));
    EXPECT_TRUE(Item(Window->MenuInstruments, QStringLiteral(" 41 &小提琴"))->isChecked());
    EXPECT_EQ(Window->MidOut()->Timbre(), 40);
    EXPECT_TRUE(midi.Shorts().contains(DWORD(0xC0 + 40 * 256))) << "the program is sent to the device";
    EXPECT_FALSE(Window->MenuDelay->isChecked());
    EXPECT_TRUE(Window->MenuPiano->isChecked());
    EXPECT_EQ(Window->PianoList()[0]->Caption(), QStringLiteral("A0"));
    EXPECT_EQ(Window->VolumeL()->Value(), 30000);
    EXPECT_EQ(Window->VolumeR()->Value(), 20000);
    EXPECT_EQ(Window->MidOut()->VolL(), 30000) << "the device plays at the bar's volume";
    EXPECT_EQ(Window->StressL()->Value(), 50);
    EXPECT_EQ(Window->StressR()->Value(), 60);
    EXPECT_FALSE(Window->MenuSystemWide->isChecked());
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();

    // The transposition came back with the key map read under it: the mapped Q plays D4.
    midi.Clear();
    Window->SendKeyDown(0x51);
    Window->SendKeyUp(0x51);
    EXPECT_TRUE(midi.Shorts().contains(DWORD(0x90 + 62 * 256 + 50 * 65536)))
        << "Q mapped to C4 plays D4 at the left hand's saved velocity";
}

TEST_F(Remembered, AChoiceIsSavedAMomentAfterItIsMadeWithoutClosing) {
    Open();
    Window->MKeys[4]->trigger();
    Window->StressR()->setValue(33);
    // What a program killed now would leave. Written a second later on the
    // settings thread, whose flush to the disk a busy machine may hold up.
    ASSERT_TRUE(WaitFor([] { return OnDisk().contains("keyboardStyle=4\n"); }, 10000));
    EXPECT_TRUE(OnDisk().contains("velocityRight=33\n"));
}

TEST_F(Remembered, AStyleOnTheCommandLineWinsOverTheSavedOne) {
    Open();
    Window->MKeys[3]->trigger();
    Build(1);
    EXPECT_EQ(CheckedStyle(), 1);
}

TEST_F(Remembered, ADamagedFileStartsTheDefaultsWithOneLineOnStderrAndIsRepairedOnClose) {
    QByteArray garbage;
    for (int i = 0; i < 4000; ++i)
        garbage.append(char((i * 7919) % 256));
    WriteSettingsFile("[sound]\nsoundfont=/fonts/x.sf2\n[menu\nkeyboardStyle=3\n" + garbage);
    TStderrCapture err;
    // The program reads the sound choices first, then the window its own.
    EXPECT_TRUE(LoadSoundPrefs().SoundFont.isEmpty()) << "a value of the damaged file was used";
    Open();
    // Only the lines about the file: the first window of the process also tells
    // once that there is no sequencer, whichever test builds it.
    const QStringList lines =
        err.Text().split('\n').filter(QRegularExpression("^brindlet: ")).filter(SettingsFilePath());
    ExpectStartUpState();
    ASSERT_EQ(lines.size(), 1) << err.Text().toStdString();
    EXPECT_TRUE(Reports.isEmpty()) << "no message box for it";

    Window->MKeys[4]->trigger();
    Window.reset();
    ASSERT_TRUE(FlushSettings(5000));
    EXPECT_TRUE(OnDisk().contains("keyboardStyle=4\n"));
    EXPECT_FALSE(OnDisk().contains(garbage.left(40)));
    Open();
    EXPECT_EQ(CheckedStyle(), 4);
}

TEST(SettingsFile, EachBadValueFallsBackToItsOwnDefault) {
    struct TCase {
        const char* Line;
        TWindowSettings Expected;
    };
    auto with = [](auto change) {
        TWindowSettings w;
        change(w);
        return w;
    };
    const TCase cases[] = {
        {"menu/instrument=127", with([](TWindowSettings& w) { w.Timbre = 127; })},
        {"menu/instrument=128", {}},
        {"menu/instrument=abc", {}},
        {"menu/key=-4", with([](TWindowSettings& w) { w.Gamut = -4; })},
        {"menu/key=8", {}},
        {"menu/keyboardStyle=5", with([](TWindowSettings& w) { w.Style = 5; })},
        {"menu/keyboardStyle=6", {}},
        {"menu/sustain=false", with([](TWindowSettings& w) { w.Delay = false; })},
        {"menu/sustain=maybe", {}},
        {"bars/volumeLeft=65535", with([](TWindowSettings& w) { w.VolL = 65535; })},
        {"bars/volumeLeft=65536", {}},
        {"bars/velocityRight=-1", {}},
        {"keys/systemWide=false", with([](TWindowSettings& w) { w.SystemWideKeys = false; })},
        {"latency/pulseaudio%252Fpulseaudio%252Fnull=12",
         with([](TWindowSettings& w) { w.LatencyMs["pulseaudio/pulseaudio/null"] = 12; })},
        {"latency/pulseaudio%252Fpulseaudio%252Fnull=0", {}},
        {"latency/pulseaudio%252Fpulseaudio%252Fnull=abc", {}},
    };
    for (const TCase& c : cases) {
        const QByteArray line = c.Line;
        const int slash = line.indexOf('/');
        WriteSettingsFile("[" + line.left(slash) + "]\n" + line.mid(slash + 1) +
                          "\n[menu]\nnoteNames=true\n");
        TWindowSettings expected = c.Expected;
        expected.NoteNames = true; // a good value beside a bad one stays
        EXPECT_TRUE(LoadWindowSettings() == expected) << c.Line;
    }
}

TEST(SettingsFile, TheLatencyKeptPerOutputComesBackAsSaved) {
    TWindowSettings w;
    w.LatencyMs = {{"pulseaudio/pulseaudio/alsa_output.pci-0000_00_1f.3.analog-stereo", 9},
                   {"pipewire/a sink [with] = signs", 12.5}};
    SaveWindowSettings(w);
    ASSERT_TRUE(FlushSettings(5000));
    EXPECT_EQ(LoadWindowSettings().LatencyMs, w.LatencyMs);
}

TEST(SettingsFile, LivesUnderTheUsersConfigFolder) {
    EXPECT_EQ(SettingsFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/brindlet/brindlet.conf");
}

TEST(SettingsFile, ASettingsFileThatCannotBeWrittenIsToldOnStderr) {
    // A file where the settings folder should be: nothing can be written under it.
    const QString folder = QFileInfo(SettingsFilePath()).absolutePath();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TStderrCapture err;
    TWindowSettings w;
    w.Style = 3;
    SaveWindowSettings(w);
    EXPECT_TRUE(FlushSettings(5000)) << "given up and told";
    const QStringList lines = Lines(err);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("cannot write"))) << lines[0].toStdString();
    EXPECT_TRUE(LoadWindowSettings() == TWindowSettings()) << "the start-up state";
    QFile::remove(folder);
}

namespace {

TEST(SettingsFile, AFileDamagedAnywhereOrTooLargeIsIgnoredWithOneLineAndReplacedByTheNextSave) {
    QByteArray large = "[menu]\nkeyboardStyle=3\n";
    while (large.size() <= kMaxSettingsBytes)
        large += "; a comment line that only makes the file larger\n";
    const struct {
        const char* What;
        QByteArray Text;
        const char* Told;
    } cases[] = {
        // Qt would read the used section and find the damage only when it writes.
        {"damaged in a section that is not read", "[menu]\nkeyboardStyle=3\n[other]\nno equals sign\n",
         "damaged"},
        {"damaged where it is read", "[menu\nkeyboardStyle=3\n", "damaged"},
        {"too large", large, "larger than"},
    };
    for (const auto& c : cases) {
        WriteSettingsFile(c.Text);
        TStderrCapture err;
        EXPECT_TRUE(LoadWindowSettings() == TWindowSettings()) << c.What << ": the start-up state";
        TWindowSettings w;
        w.Style = 2;
        SaveWindowSettings(w);
        ASSERT_TRUE(FlushSettings(5000)) << c.What;
        const QStringList lines = Lines(err);
        ASSERT_EQ(lines.size(), 1) << c.What << ": " << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(SettingsFilePath()) && lines[0].contains(c.Told))
            << lines[0].toStdString();
        EXPECT_TRUE(OnDisk().contains("keyboardStyle=2\n")) << c.What << ": replaced";
        EXPECT_LT(OnDisk().size(), 1000) << c.What;
        EXPECT_EQ(LoadWindowSettings().Style, 2) << c.What;
    }
}

TEST(SettingsFile, ASaveNeverWaitsForALockAndIsWrittenWhenTheLockIsFree) {
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    const QString lockPath = SettingsFilePath() + ".lock";
    TWindowSettings w;

    // A lock file left behind that names a live process (this one), as Qt's lock files do.
    QFile left(lockPath);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
    left.write(QByteArray::number(::getpid()) + "\nbrindlet\nthis-host\n");
    left.close();
    w.Style = 1;
    SaveWindowSettings(w);
    ASSERT_TRUE(FlushSettings(5000));
    EXPECT_TRUE(OnDisk().contains("keyboardStyle=1\n"));

    // Another program holds the lock.
    QFile holder(lockPath);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    TStderrCapture err;
    w.Style = 5;
    SaveWindowSettings(w); // returns at once: the settings thread waits
    EXPECT_EQ(LoadWindowSettings().Style, 5) << "this program reads what it gave";
    EXPECT_FALSE(FlushSettings(1500)) << "written although the lock is held";
    EXPECT_TRUE(OnDisk().contains("keyboardStyle=1\n"));
    w.Style = 4; // a later choice while it waits
    SaveWindowSettings(w);
    ::flock(holder.handle(), LOCK_UN);
    ASSERT_TRUE(FlushSettings(5000));
    EXPECT_TRUE(OnDisk().contains("keyboardStyle=4\n"));
    const QStringList lines = Lines(err);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("locked")) << lines[0].toStdString();
}

} // namespace
