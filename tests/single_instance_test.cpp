// One piano per desktop: the name a start listens on, a later start handing
// over to it, what a crashed or a stray client leaves behind, and who else
// may take or answer for the name.

#include "app/uSingleInstance.h"
#include "support/uWaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets environment variables for the life of the object.
class TEnv {
public:
    // The old value is read before the new one is set, so the destructor can put it back. A null
    // value unsets the variable. Only the pointers to the names are kept, so names must outlive
    // the object, as string literals do; the values are copied into the environment.
    TEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            FSaved.append({name, qgetenv(name)});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    // A variable that was not set was saved as a null array and is unset again. One that was set
    // but empty is not null, so it goes back as empty rather than vanishing.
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
    // On xcb the key drops the screen number and turns colons, slashes and dots into underscores:
    // ":0.1" gives "x_0", the same as ":0" and "unix:0", while a host name stays in the key. On
    // wayland DISPLAY plays no part, and offscreen uses neither display variable.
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
    // A temporary folder is made for its owner alone, which ServerPath needs before it gives a
    // name at all.
    QTemporaryDir runtime;
    for (const auto& c : cases) {
        // Set anew in each pass and put back at its end, so a null WAYLAND_DISPLAY really means
        // unset, even when the tests run inside a Wayland session.
        TEnv env{{"QT_QPA_PLATFORM", c.platform},
                 {"DISPLAY", c.display},
                 {"WAYLAND_DISPLAY", c.wayland},
                 {"XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData()}};
        EXPECT_EQ(TSingleInstance::DesktopKey(), QString::fromLatin1(c.key)) << c.display;
        // For user 1000 on ":0" this is the runtime folder plus "/brindlet-1000-x_0".
        EXPECT_EQ(TSingleInstance::ServerPath(),
                  runtime.path() + QStringLiteral("/brindlet-%1-%2").arg(::getuid()).arg(c.key));
    }
}

class HandOver : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRuntime.isValid()); }
    // A later start, on a thread of its own, while this one serves the event loop.
    bool LaterStartHandsOver() {
        // The first instance answers from this thread's event loop, so a HandOver called here
        // directly would block the very loop it waits for.
        auto later = std::async(std::launch::async, [] { return TSingleInstance().HandOver(2000); });
        // Polls with a zero wait so the loop keeps turning. The limit is longer than the
        // hand-over's own 2000 ms, so get() below normally has its result ready.
        WaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000);
        return later.get();
    }

    // Must stay declared before FEnv, whose initializer reads its path. Destruction runs the other
    // way round: the environment is put back first, then the folder goes.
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
    // This runs on the thread that serves the first, which therefore cannot answer during the
    // call. Listen has to see that the name is held without a reply.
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
    // Strictly less, so that a zero from the cleared struct still ends the path after the copy.
    ASSERT_LT(path.size(), qsizetype(sizeof addr.sun_path));
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind creates the socket file, and closing the descriptor does not remove it. What remains is
    // a path that exists but refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(TSingleInstance::ServerPath()));

    // The dead file must read as nobody there; only then may Listen below replace it.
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
    // Three ways to miss the request: a long run without a line end, a whole line with the wrong
    // word, and the right word without its newline. The complete request is "raise\n".
    for (const QByteArray& junk : {QByteArray(1000, 'x'), QByteArray("hello\n"), QByteArray("raise")}) {
        QLocalSocket s;
        s.connectToServer(TSingleInstance::ServerPath());
        ASSERT_TRUE(s.waitForConnected(1000));
        s.write(junk);
        s.flush();
        // The result is ignored on purpose: whether the server hangs up is not tested here. The
        // wait gives the first time to read the junk before the count is checked.
        WaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, 300);
    }
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 1);
}

TEST_F(HandOver, AFolderThatIsNotTheUsersOwnHoldsNoName) {
    const QString dir = FRuntime.path() + "/run";
    const struct {
        const char* What;
        mode_t Mode;
        bool OtherOwner;
    } cases[] = {
        {"readable by others", 0755, false},
        {"writable by all", 01777, false},
        {"another user's", 0700, true},
    };
    for (const auto& c : cases) {
        // Starts from a fresh folder, since the mode and owner of the previous pass would
        // otherwise carry over. The mode is set by chmod afterwards because the umask limits what
        // mkpath can give.
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        ::chmod(QFile::encodeName(dir).constData(), c.Mode);
        if (c.OtherOwner &&
            (::getuid() != 0 || ::chown(QFile::encodeName(dir).constData(), 65534, 65534) != 0))
            continue; // only root can give a folder away
        TEnv env{{"XDG_RUNTIME_DIR", QFile::encodeName(dir).constData()}};
        // An empty path means there is no name to use, so both Claim and HandOver below must
        // refuse.
        EXPECT_EQ(TSingleInstance::ServerPath(), QString()) << c.What;
        TSingleInstance first;
        EXPECT_FALSE(first.Claim()) << c.What;
        EXPECT_FALSE(TSingleInstance().HandOver(500)) << c.What;
        // Sockets are listed only with the System filter, and dot files only with Hidden; without
        // them a leftover would go unseen.
        EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << c.What << ": nothing of ours in it";
    }
}

TEST_F(HandOver, AnAnswerFromAnotherUserIsNotBelieved) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to answer as another user";
    const QByteArray path = QFile::encodeName(TSingleInstance::ServerPath());
    int ready[2];
    // The child writes one byte here once it listens, so the parent does not connect too early.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Bound here, listening and answering as nobody: its credentials are nobody's.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Bound while still root, because the runtime folder is closed to other users.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
        ::chmod(path.constData(), 0777);
        // The group goes first, as a process that has given up root may no longer change it.
        // listen comes last because the credentials a connecting client sees are those held when
        // listen was called.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        // Loops because two clients come: the probe, then the later start.
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) ::_exit(3);
            char buf[16];
            (void)!::read(c, buf, sizeof buf);
            (void)!::write(c, "ok\n", 3);
            ::close(c);
        }
    }
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    QLocalSocket probe; // it does answer
    probe.connectToServer(TSingleInstance::ServerPath());
    ASSERT_TRUE(probe.waitForConnected(1000));
    probe.write("raise\n");
    ASSERT_TRUE(WaitFor([&] { return probe.bytesAvailable() >= 3 || probe.waitForReadyRead(10); }, 2000));
    // The probe gets the full, correct answer, so the refusal below can only come from who sent
    // it.
    EXPECT_EQ(probe.readAll(), "ok\n");
    EXPECT_FALSE(LaterStartHandsOver()) << "another user's ok";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(HandOver, OfStartsAtTheSameMomentExactlyOneTakesTheName) {
    // Each start in a process of its own, all let go at once.
    constexpr int kStarts = 5;
    // The starting signal: a read on the pipe ends when no write end is open any more. Each child
    // therefore closes its own copy first, or the read would never return.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[kStarts];
    for (pid_t& pid : pids) {
        pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char x;
            (void)!::read(go[0], &x, 1); // returns when the parent closes its end
            TSingleInstance start;
            // The object stays alive through the sleep, so the name is held while the others try.
            // _exit then skips the cleanup of the test program copied by fork.
            const bool took = start.Claim();
            ::usleep(300 * 1000); // still running while the others try
            ::_exit(took ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    int took = 0;
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit code 0 means the name was taken, so this adds one per winner. A child that crashed
        // fails the check above instead of passing for a loser.
        took += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(took, 1);
}

TEST_F(HandOver, IdleClientsAreClosedAndNeverKeepALaterStartOut) {
    int raised = 0;
    TSingleInstance first;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    const QByteArray path = QFile::encodeName(TSingleInstance::ServerPath());
    QList<int> idle;
    // Four times the limit, so the server has to cope with far more clients than it keeps.
    for (int i = 0; i < 4 * TSingleInstance::kMaxConnections; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.append(fd);
        // Lets the server accept between connects. These sockets block, and with a full listen
        // queue connect would wait for a loop on this same thread.
        QTest::qWait(1);
    }
    EXPECT_TRUE(LaterStartHandsOver()) << "kept out by clients that say nothing";
    EXPECT_EQ(raised, 1);
    const auto closed = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        // Readable with zero bytes to receive means the other side has closed. An open, silent
        // connection makes poll return 0 at once.
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(
        WaitFor([&] { return std::all_of(idle.begin(), idle.end(), closed); }, TSingleInstance::kIdleMs * 3))
        << "idle connections stay open";
    for (int fd : idle)
        ::close(fd);
}

TEST_F(HandOver, ASocketThatStopsIsPutBack) {
    int raised = 0;
    TSingleInstance first;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));
    // The first still holds its listening descriptor, but without the file no client can reach it.
    QFile::remove(TSingleInstance::ServerPath()); // what a server that closed itself leaves too
    // Can be called on this thread, as there is no socket to answer. It also proves the name is
    // gone before the wait for its return.
    ASSERT_FALSE(TSingleInstance().HandOver(100));
    EXPECT_TRUE(WaitFor([] { return QFileInfo(TSingleInstance::ServerPath()).exists(); }, 3000));
    EXPECT_TRUE(LaterStartHandsOver());
    EXPECT_EQ(raised, 1);
}

} // namespace
