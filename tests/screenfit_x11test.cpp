// The program at twice the scale on a 1920 x 1080 screen: the window, 1948
// pixels wide at that scale, starts scaled just enough to fit and opens fully
// inside the screen. On an X server of its own, of that size; a picture of
// the screen is left in the build's screenshots/ folder.
#include "support/uDesktop.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// A private Xvfb of the given screen size, for as long as it lives.
class TScreen {
public:
    explicit TScreen(const QString& size) {
        QProcess start;
        start.start(QStringLiteral("bash"),
                    {QStringLiteral(BRINDLET_SOURCE_DIR "/scripts/start-xvfb.sh"), FDir.path(),
                     QStringLiteral("-screen"), QStringLiteral("0"), size});
        start.waitForFinished(30000);
        const QString d = QString::fromLatin1(start.readAllStandardOutput()).trimmed();
        if (start.exitCode() == 0 && !d.isEmpty()) Display = QStringLiteral(":") + d;
    }
    ~TScreen() {
        QFile pid(FDir.path() + QStringLiteral("/xvfb.pid"));
        if (pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGTERM);
    }
    QString Display;
    QString Folder() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};

int Captured(const QString& info, const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(info).captured(1).toInt();
}

} // namespace

TEST(ScreenFit, At2xOnA1920x1080ScreenTheWindowOpensInsideIt) {
    TScreen screen(QStringLiteral("1920x1080x24"));
    ASSERT_FALSE(screen.Display.isEmpty()) << "no X server of 1920 x 1080";
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", screen.Display.toLatin1()); // for the tools that look at it
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), screen.Display);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), screen.Folder() + QStringLiteral("/config"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(BRINDLET_EXE),
              {QStringLiteral("--new-instance"), QStringLiteral("--no-sound"), QStringLiteral("--no-meter")});
    ASSERT_TRUE(app.waitForStarted());
    const QStringList windows = WindowsOf(app.processId());
    ASSERT_FALSE(windows.isEmpty()) << "no window appeared";
    QTest::qWait(1000); // placed, and moved back inside once framed
    const QString info = RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windows.last()});
    const int x = Captured(info, "Absolute upper-left X: +(-?\\d+)");
    const int y = Captured(info, "Absolute upper-left Y: +(-?\\d+)");
    const int w = Captured(info, "Width: (\\d+)");
    const int h = Captured(info, "Height: (\\d+)");
    std::printf("at 2x on 1920 x 1080 the window is %d x %d at (%d, %d)\n", w, h, x, y);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + w, 1920);
    EXPECT_LE(y + h, 1080);
    EXPECT_GT(w, 1700) << "scaled no further than it must";
    QDir().mkpath(QStringLiteral(BRINDLET_BINARY_DIR "/screenshots"));
    RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QStringLiteral(BRINDLET_BINARY_DIR "/screenshots/fit-2x.png")});
    app.terminate();
    app.waitForFinished(5000);
    qputenv("DISPLAY", ownDisplay);
}
