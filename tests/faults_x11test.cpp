// What a desktop throws at the piano, under the private X and sound servers:
// each fault, what the user is told, and that the window still works after it
// (a click on A4 still sounds, or plays silently where there is no sound, and
// playing adds no message).

#include "app/uMain.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uDesktop.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uTestWindow.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// strerror returns bytes in the locale's encoding, hence fromLocal8Bit. The window under test runs
// in this same process, so the expected text is built under the same locale as the message it is
// compared with.
QString SystemText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The sandbox of one start-up fault: the window fixture's folders and the
// synth's settings, all put back afterwards.
struct TRig {
    TTestWindow Fixture;
    TSynthSettings Settings;
    // Drops the last character of ProgramFolder(), so callers add their own "/" before a file
    // name.
    QString Folder() const { return Fixture.ProgramFolder().chopped(1); }
    QString KeyMap() const { return Fixture.KeyMapFile(); }
    // An empty path means the key map. The ASSERT macros need a void function and leave only this
    // one: after a failed write the case goes on, and the loop over the cases stops once Run
    // returns.
    void Write(const QByteArray& bytes, const QString& path = {}) const {
        QFile f(path.isEmpty() ? KeyMap() : path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QString CorruptSoundFont() const {
        // Looks like a SoundFont to the quick check, so only the load finds it broken.
        const QString path = Folder() + "/broken.sf2";
        // The length 16 is given because the literal holds NUL bytes, at which a plain C string
        // would end: four bytes each for RIFF, the size, sfbk and LIST. The 4096 filler bytes
        // after it form no valid chunks.
        Write(QByteArray("RIFF\x10\0\0\0sfbkLIST", 16) + QByteArray(4096, '\x5A'), path);
        return path;
    }
};

// One row of the table that Run works through. Fault and UserSees only label a failure; the checks
// use Messages and Sound.
struct TStartFault {
    const char* Fault;
    const char* UserSees;
    // Runs before the settings reach the engine and before the window starts, so it may write
    // files, change rig.Settings or set the environment variables that the fixture saves.
    std::function<void(TRig&)> Arrange;
    // One entry per message shown, in order: fragments that message holds.
    std::function<QList<QStringList>(const TRig&)> Messages;
    bool Sound; // a click on A4 is heard
};

// Used by the SoundFont and sound output cases, so that the key map adds no message of its own to
// the count.
const QByteArray kGoodMap = "Key Q L 0 C4\nKey W R 0 E4\n";

// An empty list still checks something: Run then demands that no message was shown.
QList<QStringList> NoMessage(const TRig&) {
    return {};
}

// An array and not a pointer, so that sizeof counts the NUL bytes inside; the case that writes it
// subtracts 1 for the terminator.
const char kNulMap[] = "Key Q L 0 C4\n\0\0\0\nKey\0W R 0 E4\n";

// The whole text of one message, as a single fragment. The path is known only once the rig exists,
// which is why the expectations are functions and not plain strings.
QStringList CannotOpen(const TRig& r, int err) {
    return {QStringLiteral("Cannot open file \"%1\". %2").arg(r.KeyMap(), SystemText(err))};
}

// Saves the sound environment once per test, lets each case change it, and puts it back after the
// case, so that one fault does not leak into the next.
class StartFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves FSavedEnv empty, so TearDown has nothing to put back.
        if (!TSinkRecorder::Available()) GTEST_SKIP() << "run under scripts/with-test-servers.sh";
        // The sink stays audible to the test whatever a case does to the program's server.
        qputenv("BRINDLET_TEST_PULSE_SERVER", qgetenv("PULSE_SERVER"));
        for (const char* name : {"PULSE_SERVER", "ALSA_CONFIG_PATH"})
            FSavedEnv.append({name, qgetenv(name)});
    }
    void TearDown() override { RestoreEnvironment(); }
    // Called at the end of Run and again from TearDown, which covers a Run left early by a failed
    // ASSERT. The saved list is kept, so calling it repeatedly gives the same result.
    void RestoreEnvironment() {
        for (const auto& [name, value] : FSavedEnv) {
            // qgetenv gives a null array for an unset variable and an empty, non-null one for a
            // variable set to nothing. Testing isNull and not isEmpty keeps the two apart.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    // Plays one case from start to end in a new rig: arrange the fault, start the window, compare
    // the messages, then check that playing works. A failed ASSERT returns from here at once, and
    // the rig's destructor cleans up.
    void Run(const TStartFault& c) {
        SCOPED_TRACE(std::string(c.Fault) + " (the user sees: " + c.UserSees + ")");
        TRig rig;
        // Each case begins from working settings: real output, no SoundFont named, and the search
        // for an installed one switched on. Arrange then changes only what its fault needs.
        rig.Settings = rig.Fixture.Engine.Settings();
        rig.Settings.Offline = false;
        rig.Settings.SoundFont.clear();
        rig.Settings.SearchSoundFonts = true;
        c.Arrange(rig);
        rig.Fixture.Engine.SetSettings(rig.Settings);
        // A reference, so messages that arrive later, while keys are played, show up in the second
        // count below.
        const QStringList& reports = rig.Fixture.Reports;

        rig.Fixture.Start();
        TMain& window = *rig.Fixture.Window;
        window.MenuDelay->setChecked(false);
        rig.Fixture.Engine.WaitLoaded(10000);
        QTest::qWait(200); // a failure in the background is told through the event loop

        const QList<QStringList> expected = c.Messages(rig);
        // Must be fatal, since the loop below indexes reports by the positions in expected and
        // would run past the end of a shorter list.
        ASSERT_EQ(reports.size(), expected.size()) << reports.join("\n----\n").toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i)
            for (const QString& fragment : expected[i])
                EXPECT_TRUE(reports[i].contains(fragment))
                    << "message " << i << ": " << reports[i].toStdString()
                    << "\nlacks: " << fragment.toStdString();

        // The window still works: A4 sounds, or plays silently, and keys add no message.
        const auto onScreen = [&](const char* note) {
            // Half the width across and 8 pixels above the lower edge: a key 20 wide and 100 high
            // is clicked at (10, 92). The result is in screen coordinates, as the pointer tool
            // needs.
            TPolygon* key = rig.Fixture.Piano(note);
            return key->mapToGlobal(QPoint(key->width() / 2, key->height() - 8));
        };
        // With sound expected, the 6 % tolerance is 26.4 Hz, so 413.6 to 466.4 Hz passes, while G4
        // (392 Hz) and B4 (about 494 Hz) do not. A silent case must give exactly 0.
        const double pitch = PitchOfHold(onScreen("A4"));
        // Heard, near A4: its exact pitch is the sound tests' business, and a
        // loaded machine's underruns (under the sanitizers) move the estimate.
        if (c.Sound)
            EXPECT_NEAR(pitch, 440.0, 440.0 * 0.06);
        else
            EXPECT_EQ(pitch, 0.0) << "something sounded";
        for (const char* note : {"C4", "E4", "G4"}) {
            const QPoint p = onScreen(note);
            RunTool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
        }
        // Lets the event loop deliver the clicks, and whatever message they might cause, before
        // the count is taken.
        QTest::qWait(200);
        // The streamed text is evaluated only when the check fails, so last() is not called on an
        // empty list when no message was expected and none came.
        EXPECT_EQ(reports.size(), expected.size())
            << "playing told something: " << reports.last().toStdString();
        rig.Fixture.Window.reset(); // on the case's own servers
        RestoreEnvironment();
    }

    // Name and former value; a null value marks a variable that was not set.
    QList<std::pair<const char*, QByteArray>> FSavedEnv;
};

TEST_F(StartFaults, EachIsToldOnceAndTheWindowStillPlays) {
    const TStartFault cases[] = {
        // ---- the SoundFont
        {"no SoundFont at all", "没有找到 General MIDI 音色库 … 请安装 fluid-soundfont-gm",
         [](TRig& r) {
             r.Write(kGoodMap);
             // The folder "hidden" is not created by the case, so the path names a file that does
             // not exist. With the search off there is no fallback either.
             r.Settings.SoundFont = r.Folder() + "/hidden/FluidR3_GM.sf2";
             r.Settings.SearchSoundFonts = false;
         },
         [](const TRig& r) {
             return QList<QStringList>{{"没有找到 General MIDI 音色库", r.Folder() + "/hidden/FluidR3_GM.sf2",
                                        "fluid-soundfont-gm"}};
         },
         false},
        {"a corrupt .sf2 and nothing else", "没有找到 General MIDI 音色库 … 无法读取：broken.sf2",
         [](TRig& r) {
             r.Write(kGoodMap);
             r.Settings.SoundFont = r.CorruptSoundFont();
             r.Settings.SearchSoundFonts = false;
         },
         [](const TRig& r) {
             return QList<QStringList>{
                 {"没有找到 General MIDI 音色库", "无法读取", r.Folder() + "/broken.sf2"}};
         },
         false},
        {"a corrupt .sf2 given, a good one installed", "下列音色库无法读取，改用 …default-GM.sf2：broken.sf2",
         [](TRig& r) {
             r.Write(kGoodMap);
             // SearchSoundFonts stays true from Run, so the broken file can be replaced by an
             // installed one. The case therefore needs a good SoundFont on the machine, and
             // expects A4 to be heard.
             r.Settings.SoundFont = r.CorruptSoundFont();
         },
         [](const TRig& r) {
             return QList<QStringList>{{"下列音色库无法读取，改用 ", r.Folder() + "/broken.sf2"}};
         },
         true},
        {"a folder as the only SoundFont", "没有找到 General MIDI 音色库 … <folder>",
         [](TRig& r) {
             r.Write(kGoodMap);
             r.Settings.SoundFont = r.Folder();
             r.Settings.SearchSoundFonts = false;
         },
         [](const TRig& r) {
             return QList<QStringList>{{"没有找到 General MIDI 音色库", r.Folder()}};
         },
         false},
        {"a folder given, a good one installed", "没有找到指定的音色库 <folder>，改用 …",
         [](TRig& r) {
             r.Write(kGoodMap);
             r.Settings.SoundFont = r.Folder();
         },
         [](const TRig& r) {
             return QList<QStringList>{{QStringLiteral("没有找到指定的音色库 %1，改用 ").arg(r.Folder())}};
         },
         true},
        // ---- the sound output
        {"no sound server and no ALSA device", "无法打开声音输出，所以没有声音 … pulseaudio … alsa",
         [](TRig& r) {
             r.Write(kGoodMap);
             // The empty file stands in for the whole ALSA configuration, so no device is defined,
             // and the PulseAudio address below names a socket that is not there. Both variables
             // have to be set before the engine opens its output.
             r.Write("", r.Folder() + "/asound.conf");
             qputenv("PULSE_SERVER", QFile::encodeName("unix:" + r.Folder() + "/no-server"));
             qputenv("ALSA_CONFIG_PATH", QFile::encodeName(r.Folder() + "/asound.conf"));
             // Both drivers are named because the message is expected to list each one that was
             // tried.
             r.Settings.Drivers = {"pulseaudio", "alsa"};
         },
         [](const TRig&) {
             return QList<QStringList>{{"无法打开声音输出，所以没有声音", "pulseaudio", "alsa"}};
         },
         false},
        // ---- the key map
        {"key map missing", "Cannot open file \"…/Brindlet.txt\". No such file or directory", [](TRig&) {},
         [](const TRig& r) { return QList<QStringList>{CannotOpen(r, ENOENT)}; }, true},
        {"key map is a folder", "Cannot open file \"…\". Is a directory",
         [](TRig& r) { ASSERT_TRUE(QDir().mkdir(r.KeyMap())); },
         [](const TRig& r) { return QList<QStringList>{CannotOpen(r, EISDIR)}; }, true},
        {"key map is a FIFO", "nothing: read as empty, every key grey",
         [](TRig& r) { ASSERT_EQ(::mkfifo(QFile::encodeName(r.KeyMap()).constData(), 0600), 0); }, NoMessage,
         true},
        {"key map is a symbolic link loop", "Cannot open file \"…\". Too many levels of symbolic links",
         [](TRig& r) {
             // Two links that point at each other: the key map leads to loop.txt, which leads back
             // to the key map. The first one dangles until the second is made.
             ASSERT_TRUE(QFile::link(r.Folder() + "/loop.txt", r.KeyMap()));
             ASSERT_TRUE(QFile::link(r.KeyMap(), r.Folder() + "/loop.txt"));
         },
         [](const TRig& r) { return QList<QStringList>{CannotOpen(r, ELOOP)}; }, true},
        {"key map is binary", "nothing: no line maps a key",
         [](TRig& r) {
             // A fixed linear congruential sequence, so every run writes the same 8192 bytes. The
             // top byte is taken because the low bits of such a generator repeat after short
             // periods. From 7 the first state is 3429651764, whose top byte is 0xCC.
             QByteArray bytes(8192, '\0');
             std::uint32_t x = 7;
             for (char& b : bytes)
                 b = char((x = x * 1103515245u + 12345u) >> 24);
             r.Write(bytes);
         },
         NoMessage, true},
        {"NUL bytes in the key map", "nothing: the lines around them still map",
         [](TRig& r) { r.Write(QByteArray(kNulMap, sizeof kNulMap - 1)); }, NoMessage, true},
        {"invalid UTF-8 in the key map", "nothing: read as GB18030",
         [](TRig& r) { r.Write("Key Q L 0 C4\nLabel W \"\x80\x81\xFE\"\n"); }, NoMessage, true},
        {"key map over the size limit", "Cannot open file \"…\". File too large",
         [](TRig& r) { r.Write(QByteArray(300 * 1024, '\n')); },
         [](const TRig& r) { return QList<QStringList>{CannotOpen(r, EFBIG)}; }, true},
        {"one 10 MB line", "Cannot open file \"…\". File too large",
         [](TRig& r) { r.Write("Label Q " + QByteArray(10 * 1024 * 1024, 'x')); },
         [](const TRig& r) { return QList<QStringList>{CannotOpen(r, EFBIG)}; }, true},
        {"unbalanced quotes", "nothing: the caption runs to the end of the line",
         [](TRig& r) { r.Write("Label Q \"Do re\nKey Q L 0 C4\n"); }, NoMessage, true},
        {"channel 999", "nothing: the key plays on channel 7 (999's low four bits)",
         [](TRig& r) { r.Write("Key Q L 999 C4\n"); }, NoMessage, true},
        {"unknown notes", "nothing: the keys turn white and play nothing",
         [](TRig& r) { r.Write("Key Q L 0 H4\nKey W L 0 c4\nKey E L 0 Db4\n"); }, NoMessage, true},
        {"a velocity that is no number", "'abc' is not a valid integer value / 文件 …，第 2 行",
         [](TRig& r) { r.Write("Key Q L 0 C4\nStressL abc\nKey W R 0 E4\n"); },
         [](const TRig& r) {
             // The bad word stands on the second of three lines, so the report has to count lines
             // from 1. The trailing newline in the first fragment checks that the file and line
             // follow on a line of their own.
             return QList<QStringList>{{"'abc' is not a valid integer value\n", r.KeyMap(), "第 2 行"}};
         },
         true},
    };
    for (const TStartFault& c : cases) {
        Run(c);
        // Asks about the whole test so far, including a failed ASSERT inside an Arrange function.
        // Failed EXPECTs do not stop the loop, so the other faults are still tried.
        if (HasFatalFailure()) return;
    }
}

// ---- faults of the whole program, seen from outside ----------------------

// A display number no server has: the program is pointed at it, nothing starts on it.
int FreeDisplay(int from) {
    // Either the lock file or the socket marks a number as taken: from 150, with /tmp/.X150-lock
    // present and nothing for 151, the result is 151. The number is only looked up, not reserved.
    int d = from;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(d)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(d)))
        ++d;
    return d;
}

struct TRun {
    // Stays -1 when the program had to be killed, so that a caller's check for status 0 or 1
    // fails.
    int Status = -1;
    bool Crashed = false;
    qint64 Ms = 0;
    QString Err;
};

// Runs the real program to its end and collects its status, time and error output. The env
// callback edits a copy of the test's environment, so the test process itself is unchanged.
TRun RunProgram(const QStringList& args, const std::function<void(QProcessEnvironment&)>& env,
                int timeoutMs) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    env(e);
    p.setProcessEnvironment(e);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(BRINDLET_EXE), args);
    TRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be collected before the QProcess is destroyed, which
        // would otherwise find it still running.
        p.waitForFinished(2000);
        r.Err = QStringLiteral("<still running after %1 ms>").arg(timeoutMs);
        return r;
    }
    r.Ms = t.elapsed();
    r.Status = p.exitCode();
    r.Crashed = p.exitStatus() == QProcess::CrashExit;
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(ProgramFaults, WithoutAUsableDisplayOneLineAndStatusOne) {
    const QString unused = QStringLiteral(":%1").arg(FreeDisplay(150));
    const struct {
        const char* Fault;
        QStringList Args;
        std::function<void(QProcessEnvironment&)> Env;
        QString Says;
    } cases[] = {
        {"no DISPLAY",
         {},
         [](QProcessEnvironment& e) { e.remove("DISPLAY"); },
         "没有图形显示（DISPLAY 未设置）"},
        {"DISPLAY names no server",
         {},
         [&](QProcessEnvironment& e) { e.insert("DISPLAY", unused); },
         "无法连接到图形显示 " + unused},
        {"a Qt platform that cannot start",
         {"-platform", "nosuchplatform"},
         [](QProcessEnvironment&) {},
         "无法打开图形界面"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        const TRun r = RunProgram(
            c.Args,
            [&](QProcessEnvironment& e) {
                // Both variables could lead Qt to a platform other than the X display under test.
                // They go before the case's own change, so a case could still set them again.
                e.remove("QT_QPA_PLATFORM");
                e.remove("WAYLAND_DISPLAY");
                c.Env(e);
            },
            10000);
        EXPECT_FALSE(r.Crashed) << "a core file instead of a message: " << r.Err.toStdString();
        EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
        // Without trimmed(), the final newline would leave an empty string as the last element,
        // and the check on lines.last() would look at that.
        const QStringList lines = r.Err.trimmed().split('\n');
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith("brindlet: ") && lines.last().contains(c.Says))
            << r.Err.toStdString();
        // Qt's own complaint may come before ours only where Qt itself gave up.
        if (c.Args.isEmpty()) {
            EXPECT_EQ(lines.size(), 1) << r.Err.toStdString();
        }
    }
}

// Our own X server for the program, so killing it leaves the test's display
// alone. Started as every test's server is: it takes a free display itself.
class PrivateXServer {
public:
    // The script prints the display number on standard output and leaves the server's process id
    // in xvfb.pid. On failure the constructor returns with FPid still 0, so callers must check
    // Up() before they use Name or Kill().
    PrivateXServer() {
        QProcess start;
        // Only the error channel goes to the test log; standard output must stay readable here,
        // since it carries the display number.
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start("bash", {QStringLiteral(BRINDLET_SOURCE_DIR "/scripts/start-xvfb.sh"), FDir.path()});
        if (!start.waitForFinished(30000) || start.exitCode() != 0) return;
        Name = ":" + QString::fromLatin1(start.readAllStandardOutput()).trimmed();
        QFile pid(FDir.filePath("xvfb.pid"));
        if (pid.open(QIODevice::ReadOnly)) FPid = pid_t(pid.readAll().trimmed().toLong());
    }
    ~PrivateXServer() {
        // A process id of 0 would make kill() signal the test's own process group, and a negative
        // one another group, so a server that did not start must stop here.
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        // Waits for the server to be gone before FDir, destroyed after this body, removes the
        // folder it was given.
        WaitFor([this] { return !Up(); }, 2000);
    }
    // Signal 0 only asks whether the process exists. A zombie still exists, hence the extra check
    // of its state.
    bool Up() const { return FPid > 0 && ::kill(FPid, 0) == 0 && !Zombie(); }
    // Has no guard on FPid, so it may be called only after Up() has returned true.
    void Kill() const { ::kill(FPid, SIGKILL); }
    QString Name;

private:
    // Not our child (the script's): once dead it is gone, but check the state anyway.
    bool Zombie() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(FPid));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray s = stat.readAll();
        // The line reads like "1234 (Xvfb) S 1 ...". The name in brackets may itself hold a
        // bracket, so the last one is sought, and two characters further on stands the state
        // letter. An unreadable or odd line counts as dead.
        const qsizetype close = s.lastIndexOf(')');
        return close < 0 || s.mid(close + 2, 1) == "Z";
    }
    QTemporaryDir FDir;
    pid_t FPid = 0;
};

// Each round gets a server and a program of its own, since the round before has killed both. Only
// the program's environment names the private display, so the test's own connection survives.
TEST(ProgramFaults, WhenTheXServerDiesTheProgramEndsWithinASecondWithAMessage) {
    for (const bool holding : {false, true}) {
        SCOPED_TRACE(holding ? "while a note sounds" : "idle");
        PrivateXServer x;
        ASSERT_TRUE(x.Up());
        QProcess app;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", x.Name);
        app.setProcessEnvironment(e);
        app.start(QStringLiteral(BRINDLET_EXE), {});
        ASSERT_TRUE(app.waitForStarted());
        // The window is up once a client of that display sees it.
        QString id;
        // Up to 100 attempts with 100 ms between them, so at least 10 s for a slow start. An empty
        // answer means no visible window of that process yet.
        for (int i = 0; i < 100 && id.isEmpty(); ++i) {
            QProcess search;
            search.setProcessEnvironment(e);
            search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app.processId())});
            search.waitForFinished(3000);
            id = QString::fromUtf8(search.readAllStandardOutput()).trimmed();
            if (id.isEmpty()) QTest::qWait(100);
        }
        ASSERT_FALSE(id.isEmpty()) << "no window on " << x.Name.toStdString();
        QTest::qWait(500);
        if (holding) {
            QProcess press;
            // The button is pressed and not released, so the note is still held when the server
            // dies. The search may list several windows, one per line, and the first is taken.
            press.setProcessEnvironment(e);
            press.start("xdotool",
                        {"mousemove", "--window", id.split('\n').first(), "500", "460", "mousedown", "1"});
            press.waitForFinished(3000);
            QTest::qWait(300);
        }
        QElapsedTimer t;
        t.start();
        x.Kill();
        // Waits longer than the one second allowed, so that a slow end is reported with its
        // measured time and told apart from a program that does not end.
        const bool ended = app.waitForFinished(3000);
        const qint64 ms = t.elapsed();
        // Comes before the ASSERT, which would leave the test with the program still running.
        if (!ended) app.kill();
        ASSERT_TRUE(ended) << "still running 3 s after the X server died";
        EXPECT_LE(ms, 1000);
        // The program has to leave by itself with an error status: a signal would give CrashExit,
        // and a status of 0 would claim success.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "crashed";
        EXPECT_NE(app.exitCode(), 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        EXPECT_TRUE(err.contains("X11 connection broke")) << err.toStdString();
        app.waitForFinished(1000);
    }
}

// The id comes back as decimal text, while xwininfo writes hexadecimal, so callers compare ids as
// numbers.
QString FocusWindow() {
    return RunTool("xdotool", {"getwindowfocus"}).trimmed();
}

// The top-level windows of the display, topmost first.
QStringList Stacking() {
    QStringList ids;
    // Matches only lines whose first word is a hexadecimal id, which passes over the headings that
    // mention the root and parent windows.
    static const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    for (const QString& l : RunTool("xwininfo", {"-root", "-children"}).split('\n'))
        if (const auto m = line.match(l); m.hasMatch()) ids.append(m.captured(1));
    return ids;
}

// The first program stays running throughout, while a plain second start must hand over and exit,
// and one with --new-instance must open its own window.
TEST(ProgramFaults, ASecondStartBringsTheFirstToTheFrontUnlessAskedForANewOne) {
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(BRINDLET_EXE), {});
    ASSERT_TRUE(first.waitForStarted());
    const QStringList windows = WindowsOf(first.processId());
    ASSERT_EQ(windows.size(), 1) << "a message at start-up";
    const QString mainWindow = windows.first();
    QTest::qWait(300);

    // Another client in front with the focus, as when the piano is behind an editor.
    QProcess other;
    other.start("xev", {"-name", "in-front"});
    ASSERT_TRUE(other.waitForStarted());
    QString otherId;
    for (int i = 0; i < 50 && otherId.isEmpty(); ++i) {
        QTest::qWait(100);
        otherId = RunTool("xdotool", {"search", "--name", "in-front"}).trimmed().split('\n').first();
    }
    ASSERT_FALSE(otherId.isEmpty());
    RunTool("xdotool", {"windowfocus", "--sync", otherId});
    // Proves that the focus really left the piano; otherwise the focus check after the second
    // start could pass without anything having happened.
    ASSERT_EQ(FocusWindow().toULongLong(), otherId.toULongLong());

    // A second start that opened its own window would run into the 10 s limit and come back with
    // status -1, not 0.
    const TRun second = RunProgram(
        {}, [](QProcessEnvironment&) {}, 10000);
    EXPECT_EQ(second.Status, 0) << second.Err.toStdString();
    EXPECT_FALSE(second.Crashed);
    EXPECT_TRUE(second.Err.contains("已在这个桌面上运行") && second.Err.contains("--new-instance"))
        << second.Err.toStdString();
    // The result of the wait is not used, because the check below repeats the comparison and
    // prints both ids when it fails.
    WaitFor([&] { return FocusWindow().toULongLong() == mainWindow.toULongLong(); }, 2000);
    EXPECT_EQ(FocusWindow().toULongLong(), mainWindow.toULongLong())
        << "the running window has the focus again";
    const QStringList stack = Stacking();
    const auto above = [&](const QString& a, const QString& b) {
        // Converts a decimal id to the form xwininfo prints: 31457287 becomes 0x1e00007. A window
        // not in the list gives -1 and makes the answer false; otherwise the smaller index is the
        // one in front.
        const qsizetype ia = stack.indexOf(QStringLiteral("0x%1").arg(a.toULongLong(), 0, 16));
        const qsizetype ib = stack.indexOf(QStringLiteral("0x%1").arg(b.toULongLong(), 0, 16));
        return ia >= 0 && ib >= 0 && ia < ib;
    };
    EXPECT_TRUE(above(mainWindow, otherId)) << Stacking().join(' ').toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    // It still plays.
    EXPECT_NEAR(PitchOfHold(PianoKeyOnScreen(mainWindow, "A4")), 440.0, 440.0 * 0.06);

    // Asked for, a second piano starts anyway.
    QProcess another;
    another.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    another.start(QStringLiteral(BRINDLET_EXE), {"--new-instance"});
    ASSERT_TRUE(another.waitForStarted());
    EXPECT_EQ(WindowsOf(another.processId()).size(), 1);
    EXPECT_EQ(another.state(), QProcess::Running);

    // The programs are asked to end and get 5 s each before being killed. Both pianos must be gone
    // before the next start, which would otherwise hand over to one still running.
    for (QProcess* p : {&another, &first, &other}) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
    }
    // With the first gone, a start is the first again.
    QProcess next;
    next.start(QStringLiteral(BRINDLET_EXE), {});
    ASSERT_TRUE(next.waitForStarted());
    EXPECT_EQ(WindowsOf(next.processId()).size(), 1);
    next.terminate();
    next.waitForFinished(5000);
}

} // namespace
