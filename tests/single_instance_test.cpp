// One piano per desktop: the name a start listens on, a later start handing
// over to it, and what a crashed or a stray client leaves behind.

#include "app/uSingleInstance.h"
#include "support/uWaitFor.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets environment variables for the life of the object.
class TEnv {
public:
    TEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            FSaved.append({name, qgetenv(name)});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~TEnv() {
        for (const auto& [name, value] : FSaved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    QList<std::pair<const char*, QByteArray>> FSaved;
};

TEST(SingleInstance, TheNameIsTheUsersAndTheDesktops) {
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        const char* key;
    } cases[] = {
        {"xcb", ":0", nullptr, "x_0"},
        {"xcb", ":0.1", nullptr, "x_0"}, // another screen of the same desktop
        {"xcb", "unix:0", nullptr, "x_0"},
        {"xcb", ":90", nullptr, "x_90"},
        {"xcb", "otherhost:1.0", nullptr, "xotherhost_1"},
        {"xcb", "/tmp/launch-x/org.x:0", nullptr, "x_tmp_launch-x_org_x_0"},
        {"wayland", ":0", "wayland-1", "w_wayland-1"},
        {"offscreen", ":0", nullptr, "offscreen"},
    };
    QTemporaryDir runtime;
    for (const auto& c : cases) {
        TEnv env{{"QT_QPA_PLATFORM", c.platform},
                 {"DISPLAY", c.display},
                 {"WAYLAND_DISPLAY", c.wayland},
                 {"XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData()}};
        EXPECT_EQ(TSingleInstance::DesktopKey(), QString::fromLatin1(c.key)) << c.display;
        EXPECT_EQ(TSingleInstance::ServerPath(),
                  runtime.path() + QStringLiteral("/brindlet-%1-%2").arg(::getuid()).arg(c.key));
    }
}

class HandOver : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRuntime.isValid()); }
    // A later start, on a thread of its own, while this one serves the event loop.
    bool LaterStartHandsOver() {
        auto later = std::async(std::launch::async, [] { return TSingleInstance().HandOver(2000); });
        WaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000);
        return later.get();
    }

    QTemporaryDir FRuntime;
    TEnv FEnv{{"QT_QPA_PLATFORM", "xcb"},
              {"DISPLAY", ":42"},
              {"XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit().constData()}};
};

TEST_F(HandOver, ALaterStartRaisesTheFirstAndAnotherListenerDoesNot) {
    EXPECT_FALSE(LaterStartHandsOver()) << "nobody there yet";
    int raised = 0;
    TSingleInstance first;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 1);
    // --new-instance also listens: the name stays the first's, even while
    // the first is too busy to answer, and it is not raised by the attempt.
    TSingleInstance second;
    EXPECT_FALSE(second.Listen([] { ADD_FAILURE() << "the second was raised"; }));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 2);
}

TEST_F(HandOver, ASocketLeftByACrashIsTakenOver) {
    // A bound socket file with nobody listening, as a killed instance leaves it.
    const QByteArray path = QFile::encodeName(TSingleInstance::ServerPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), qsizetype(sizeof addr.sun_path));
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(TSingleInstance::ServerPath()));

    EXPECT_FALSE(LaterStartHandsOver());
    int raised = 0;
    TSingleInstance first;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 1);
}

TEST_F(HandOver, AStrayClientRaisesNothingAndLeavesTheFirstAnswering) {
    int raised = 0;
    TSingleInstance first;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    for (const QByteArray& junk : {QByteArray(1000, 'x'), QByteArray("hello\n"), QByteArray("raise")}) {
        QLocalSocket s;
        s.connectToServer(TSingleInstance::ServerPath());
        ASSERT_TRUE(s.waitForConnected(1000));
        s.write(junk);
        s.flush();
        WaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, 300);
    }
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 1);
}

} // namespace
