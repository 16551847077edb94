// The hook's own X connection breaking while a key is held: the program goes
// on, the held key comes up (its note would sound on otherwise), and the
// program's own windows feed their keys into the hook again. A program of its
// own, since it breaks the connection the other hook tests read.
#include "app/uHook.h"
#include "platform/x11/uKeyState.h"
#include "support/uWaitFor.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
Strings Calls;

// The process's open socket descriptors.
std::set<int> Sockets() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return fds;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0)
            fds.insert(fd);
    }
    closedir(dir);
    return fds;
}

TEST(HookConnection, LostConnectionReleasesHeldKeysAndFallsBackToTheProgramsOwnKeys) {
    ASSERT_TRUE(WaitFor([] { return HookIsSystemWide(); })) << "no X source on DISPLAY";
    THookCallouts c;
    c.MainExists = [] { return true; };
    c.SendKeyDown = [](std::uint8_t code) { Calls.push_back("down " + std::to_string(code)); };
    c.SendKeyUp = [](std::uint8_t code) { Calls.push_back("up " + std::to_string(code)); };
    SetHookCallouts(c);

    // Restart the source to learn which socket is its connection.
    RemoveHook();
    ASSERT_FALSE(HookIsSystemWide());
    const std::set<int> before = Sockets();
    ASSERT_TRUE(InstallHook());
    ASSERT_TRUE(HookIsSystemWide());
    std::vector<int> added;
    for (int fd : Sockets())
        if (!before.count(fd)) added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);

    Display* typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
    XTestFakeKeyEvent(typist, 24, True, CurrentTime); // the key at US "Q", held
    XFlush(typist);
    ASSERT_TRUE(WaitFor([] { return !Calls.empty(); }));
    EXPECT_EQ(Calls, Strings{"down 81"});
    Calls.clear();

    shutdown(added[0], SHUT_RDWR);
    EXPECT_TRUE(WaitFor([] { return !HookIsSystemWide(); }));
    EXPECT_EQ(Calls, Strings{"up 81"});

    XTestFakeKeyEvent(typist, 24, False, CurrentTime);
    XCloseDisplay(typist);
    SetHookCallouts({});
}

TEST(HookConnection, LostLockStateConnectionLeavesTheLocksUnreadAndTheProgramRunning) {
    CloseKeyStateDisplay();
    const std::set<int> before = Sockets();
    std::uint8_t state[256];
    ASSERT_TRUE(GetKeyboardState(state)); // opens the connection
    std::vector<int> added;
    for (int fd : Sockets())
        if (!before.count(fd)) added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);
    shutdown(added[0], SHUT_RDWR);
    EXPECT_FALSE(GetKeyboardState(state));
    keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    ScrollLockKeyDown();
    CloseKeyStateDisplay();
    EXPECT_TRUE(GetKeyboardState(state)); // a new connection reads them again
    CloseKeyStateDisplay();
}

} // namespace
