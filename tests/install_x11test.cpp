// The program as `cmake --install` lays it out: the desktop entry and the
// metainfo pass their validators, and the installed program, run from a
// read-only prefix by a user with an empty home, finds its shared key map and
// plays Q as C4 into the test sink.
#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Tests the program from a fresh install tree rather than from the build tree. The fixture
// installs into a temporary prefix before a test body starts, and outside tools run through one
// helper that folds exit code and output into a single result. One test checks the installed files
// with their own tools; the other starts the program as a child process and measures the pitch of
// a key. That second test needs a display and a test sound server, and it tries the read-only
// mount first because the outcome decides how the program is started.
struct TRun {
    int Exit = -1;
    QString Output;
};

// A tool that cannot be started or overruns the timeout leaves Exit at -1 and Output empty; a
// crash also gives -1 but keeps what was printed. Error output is merged into Output, so a failure
// message shows it.
TRun Exec(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    TRun r;
    if (!p.waitForFinished(timeoutMs)) return r;
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Output = QString::fromUtf8(p.readAll());
    return r;
}

// True when this machine lets the test bind-mount the prefix read-only in a
// mount namespace of its own.
bool CanMountReadOnly(const QString& dir) {
    // Exit code 0 needs both halves: the mount worked and touch was then refused. The mount ends
    // with its namespace, so the prefix is writable again afterwards and the real run has to mount
    // it anew.
    return Exec("unshare",
                {"-m", "sh", "-c", QString("mount --bind -o ro '%1' '%1' && ! touch '%1/x'").arg(dir)})
               .Exit == 0;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running on a half-made prefix.
        ASSERT_TRUE(T.isValid());
        Prefix = T.filePath("prefix");
        const TRun r = Exec("cmake", {"--install", BRINDLET_BINARY_DIR, "--prefix", Prefix});
        ASSERT_EQ(r.Exit, 0) << r.Output.toStdString();
    }
    QString At(const char* rel) const { return Prefix + "/" + QLatin1String(rel); }

    QTemporaryDir T;
    QString Prefix;
};

} // namespace

TEST_F(Installed, EveryFileIsInPlaceAndTheDesktopFilesValidate) {
    for (const char* rel :
         {"bin/brindlet", "share/brindlet/Brindlet.txt", "share/brindlet/translations/brindlet_en.qm",
          "share/applications/brindlet.desktop", "share/icons/hicolor/scalable/apps/brindlet.svg",
          "share/metainfo/org.brindlet.Brindlet.metainfo.xml", "share/man/man1/brindlet.1.gz",
          "share/doc/brindlet/copyright"})
        EXPECT_TRUE(QFile::exists(At(rel))) << rel;

    // Without this check a missing validator would show up as a bare -1 with no output.
    ASSERT_FALSE(QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        << "desktop-file-utils is missing: run scripts/install-deps.sh";
    ASSERT_FALSE(QStandardPaths::findExecutable("appstreamcli").isEmpty())
        << "appstream is missing: run scripts/install-deps.sh";
    const TRun desktop = Exec("desktop-file-validate", {At("share/applications/brindlet.desktop")});
    EXPECT_EQ(desktop.Exit, 0) << desktop.Output.toStdString();
    // The validator can print warnings and still exit with 0, so its silence is checked as well.
    EXPECT_TRUE(desktop.Output.trimmed().isEmpty()) << desktop.Output.toStdString();
    const TRun meta = Exec("appstreamcli",
                           {"validate", "--no-net", At("share/metainfo/org.brindlet.Brindlet.metainfo.xml")});
    EXPECT_EQ(meta.Exit, 0) << meta.Output.toStdString();

    QFile entry(At("share/applications/brindlet.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The newline at the end of each string pins the end of the value: "Exec=brindlet --x" would
    // not match.
    for (const char* line :
         {"Exec=brindlet\n", "Icon=brindlet\n", "Categories=AudioVideo;Audio;Midi;Music;\n",
          "Name=Brindlet\n", "Name[zh_CN]=珑弦软件\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;

    const TRun man = Exec("man", {"-l", "--warnings", At("share/man/man1/brindlet.1.gz")});
    EXPECT_EQ(man.Exit, 0) << man.Output.toStdString();
    EXPECT_TRUE(man.Output.contains("--keyboard-style")) << man.Output.toStdString();

    // Output holds both channels, so a stray warning on the error channel also breaks the
    // comparison below.
    const TRun version = Exec(At("bin/brindlet"), {"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Output.trimmed(), QStringLiteral("brindlet " BRINDLET_VERSION));
}

TEST_F(Installed, RunFromAReadOnlyPrefixWithAnEmptyHomeItPlaysQAsC4) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
    // The home lies beside the prefix, not inside it, and so stays writable when the prefix is
    // mounted read-only.
    const QString home = T.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // Left in place, these could lead the program to the developer's own settings, data or
    // SoundFont.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "BRINDLET_SOUNDFONT"})
        env.remove(v);
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    const bool readOnly = CanMountReadOnly(Prefix);
    // exec replaces the shell with the program, so processId() below is the program's own and its
    // windows can be found by it.
    if (readOnly)
        app.start("unshare", {"-m", "sh", "-c",
                              QString("mount --bind -o ro '%1' '%1' && exec '%1/bin/brindlet'").arg(Prefix)});
    else
        app.start(At("bin/brindlet"), {}); // a machine without mount namespaces: the same, writable
    ASSERT_TRUE(app.waitForStarted());
    const QStringList windows = WindowsOf(app.processId());
    ASSERT_FALSE(windows.isEmpty()) << "no window appeared";
    // The window carries the installed icon.
    EXPECT_TRUE(RunTool("xprop", {"-id", windows.last(), "_NET_WM_ICON"}).contains("Icon ("))
        << "no window icon";
    QTest::qWait(1500); // the SoundFont loads in the background
    // Two percent allows about 256.4 to 266.9 Hz. The neighbouring semitones, near 246.9 and 277.2
    // Hz, fall outside.
    EXPECT_NEAR(PitchOfKey("q"), 261.63, 261.63 * 0.02);
    app.terminate();
    app.waitForFinished(5000);
    // Hidden is needed because a settings folder such as .config starts with a dot and would
    // otherwise go uncounted.
    EXPECT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size() <= 1)
        << "only the settings folder, if any";
    // Skipping comes last so that the checks above have run; a failure among them still counts as
    // a failure.
    if (!readOnly) GTEST_SKIP() << "played, but the prefix could not be made read-only here";
}
