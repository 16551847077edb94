// The real program on a Wayland desktop (weston, started around this test by
// scripts/with-weston.sh): window-manager requests that a fixed-size window
// must survive, and what the piano hears natively and under Xwayland.
#include "support/uDesktop.h"
#include "support/uSinkRecorder.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

QString HostDisplay() {
    return qEnvironmentVariable("BRINDLET_HOST_DISPLAY");
}

// xdotool on the X server under weston: its input reaches weston's seat.
void Xdo(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", HostDisplay());
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    p.waitForFinished(10000);
}

// The whole desktop as weston draws it.
QImage Screen(const QString& saveAs = {}) {
    QTemporaryDir dir;
    const QString path = saveAs.isEmpty() ? dir.filePath("screen.png") : saveAs;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", HostDisplay());
    p.setProcessEnvironment(env);
    p.start("import", {"-window", "root", path});
    p.waitForFinished(10000);
    return QImage(path);
}

// The program's window with its decoration: the only light area of weston's
// desktop (a dark pattern below a dark panel). Rows and columns with a few
// light pixels only (the pointer) do not count.
QRect WindowOnScreen(const QImage& shot) {
    if (shot.isNull()) return {};
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    std::vector<int> rows(img.height()), cols(img.width());
    for (int y = 40; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++rows[y], ++cols[x];
        }
    auto span = [](const std::vector<int>& n) {
        int first = -1, last = -1;
        for (int i = 0; i < int(n.size()); ++i)
            if (n[i] >= 100) {
                if (first < 0) first = i;
                last = i;
            }
        return std::pair(first, last);
    };
    const auto [top, bottom] = span(rows);
    const auto [left, right] = span(cols);
    if (top < 0 || left < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// weston's x11 backend moves its pointer by the steps XTest makes: from the
// corner, in small steps.
void PointerTo(QPoint at) {
    Xdo({"mousemove", "0", "0"});
    QPoint pos(0, 0);
    while (pos != at) {
        const int dx = std::clamp(at.x() - pos.x(), -20, 20), dy = std::clamp(at.y() - pos.y(), -20, 20);
        Xdo({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
        pos += QPoint(dx, dy);
    }
}

class TProgram {
public:
    // The program with Qt's platform `platform` ("wayland" or "xcb", on weston's X server).
    explicit TProgram(const QString& platform) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        // As a Wayland session has it: X clients talk to weston's X server.
        env.insert("DISPLAY", qEnvironmentVariable("BRINDLET_XWAYLAND_DISPLAY"));
        env.insert("XDG_SESSION_TYPE", "wayland");
        // Qt's Wayland platform tells each state the compositor configures.
        env.insert("QT_LOGGING_RULES", "qt.qpa.wayland.debug=true");
        FProc.setProcessEnvironment(env);
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.start(QStringLiteral(BRINDLET_EXE), {"--no-meter"});
    }
    ~TProgram() {
        FProc.terminate();
        if (!FProc.waitForFinished(5000)) FProc.kill();
    }
    bool Running() { return FProc.state() == QProcess::Running; }
    // What it printed since the last call.
    QString Output() { return QString::fromUtf8(FProc.readAll()); }
    // Waits until the window shows; its place on the screen, empty when it never did.
    QRect Window(int ms = 15000) {
        QRect r;
        WaitFor(
            [&] {
                r = WindowOnScreen(Screen());
                return r.width() > 900 && r.height() > 500;
            },
            ms);
        return r;
    }

private:
    QProcess FProc;
};

class WaylandDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (HostDisplay().isEmpty()) GTEST_SKIP() << "not on a Wayland test desktop (scripts/with-weston.sh)";
        // The sink recorder and xdotool of the shared helpers talk to the X server under weston.
        qputenv("DISPLAY", HostDisplay().toUtf8());
        QDir().mkpath(BRINDLET_BINARY_DIR "/screenshots");
    }
};

} // namespace

TEST_F(WaylandDesktop, NativeWindowLivesThroughEveryWindowManagerRequestAndStillPlays) {
    TProgram app(QStringLiteral("wayland"));
    const QRect first = app.Window();
    ASSERT_TRUE(first.isValid()) << "no window appeared\n" << app.Output().toStdString();
    Screen(BRINDLET_BINARY_DIR "/screenshots/wayland-native.png");

    // The client-side decoration's buttons sit at its top right: maximise 40
    // pixels left of the edge, minimise 63, both 15 down.
    struct TRequest {
        const char* What;
        std::function<void(QRect)> Ask;
        const char* State; // as the compositor configures it
    };
    auto button = [](int fromRight) {
        return [fromRight](QRect w) {
            PointerTo(QPoint(w.right() - fromRight, w.top() + 15));
            Xdo({"click", "1"});
        };
    };
    auto shortcut = [](const char* key) {
        return [key](QRect) {
            Xdo({"keydown", "super", "keydown", "shift", "key", key, "keyup", "shift", "keyup", "super"});
        };
    };
    const TRequest requests[] = {
        {"the decoration's maximise button", button(40), "WindowMaximized"},
        {"the compositor's maximise shortcut", shortcut("m"), "WindowMaximized"},
        {"the compositor's full-screen shortcut", shortcut("f"), "WindowFullScreen"},
    };
    for (const TRequest& r : requests) {
        const QRect before = app.Window();
        ASSERT_TRUE(before.isValid()) << r.What;
        app.Output();
        r.Ask(before);
        QTest::qWait(1500);
        const QString said = app.Output();
        ASSERT_TRUE(app.Running()) << "killed by " << r.What << "\n" << said.toStdString();
        EXPECT_TRUE(said.contains(r.State)) << r.What << " never reached the window";
        const QRect after = app.Window();
        EXPECT_EQ(after.size(), first.size()) << "the window's size after " << r.What;
        Screen(QStringLiteral(BRINDLET_BINARY_DIR "/screenshots/wayland-after-%1.png").arg(&r - requests));
    }
    // Still plays: Q, typed into the focused window, is C4.
    if (TSinkRecorder::Available()) {
        EXPECT_NEAR(PitchOfKey("q"), 261.63, 261.63 * 0.02);
    }

    button(63)(app.Window()); // minimise
    QTest::qWait(1000);
    EXPECT_TRUE(app.Running()) << "killed by the decoration's minimise button\n"
                               << app.Output().toStdString();
}
