// One piano per desktop, with the real program: a start made while the
// running one shuts down (its last save still waiting for a slow disk) takes
// the name, and the starts after it hand over to it.

#include "support/uDesktop.h"
#include "support/uWaitFor.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <memory>

namespace {

// What a window manager sends when its frame's close button is clicked.
void SendDeleteWindow(const QString& window) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ::Window(window.toULongLong());
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ::Window(window.toULongLong()), False, NoEventMask, &e);
    XCloseDisplay(d);
}

std::unique_ptr<QProcess> StartProgram(const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(BRINDLET_EXE), {});
    return p;
}

} // namespace

TEST(SingleInstance, StartsDuringTheFirstsShutdownLeaveOnePiano) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());

    // The first one's disk is slow: each fsync of its last save waits 2 s.
    QProcessEnvironment slow = env;
    slow.insert("LD_PRELOAD", QStringLiteral(BRINDLET_SLOW_FSYNC));
    slow.insert("BRINDLET_TEST_FSYNC_MS", "2000");
    // Under AddressSanitizer the shim comes before its runtime, which it then accepts.
    const QString asan = slow.value("ASAN_OPTIONS");
    slow.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    const auto first = StartProgram(slow);
    ASSERT_TRUE(first->waitForStarted());
    const QStringList windows = WindowsOf(first->processId());
    ASSERT_EQ(windows.size(), 1);
    QTest::qWait(3000); // whatever it saves at the start is on the disk

    SendDeleteWindow(windows.first());
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(first->processId(), 0).isEmpty(); }, 5000));
    std::vector<std::unique_ptr<QProcess>> later;
    for (int i = 0; i < 3; ++i) {
        later.push_back(StartProgram(env));
        ASSERT_TRUE(later.back()->waitForStarted());
        QTest::qWait(300);
    }
    ASSERT_EQ(first->state(), QProcess::Running) << "all three started within its shutdown";

    EXPECT_TRUE(first->waitForFinished(10000));
    // Every start has decided by now: a hand-over waits no longer than 5 s.
    QTest::qWait(6000);
    int running = 0;
    for (const auto& p : later) {
        if (p->state() == QProcess::Running) {
            ++running;
            continue;
        }
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains("已在这个桌面上运行")) << err.toStdString();
    }
    EXPECT_EQ(running, 1) << "pianos running on the desktop";
    for (const auto& p : later) {
        p->kill();
        p->waitForFinished(5000);
    }
}
