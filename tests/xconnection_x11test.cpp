// One X connection of our own: its errors are kept for it, other clients'
// errors still reach their handlers, its loss is told once and ends nothing.
#include "platform/x11/uXConnection.h"
#include "support/uWaitFor.h"

#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) it would trip on

#include <X11/Xlib.h>
#include <sys/socket.h>

namespace {

int OtherErrors = 0;
int CountOtherErrors(Display*, XErrorEvent*) {
    ++OtherErrors;
    return 0;
}

// A request the server refuses: freeing a pixmap that does not exist.
void Refused(Display* dpy) {
    XFreePixmap(dpy, 0x1F);
}

TEST(XConnection, ErrorsAreKeptForTheirOwnConnectionOnly) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSetErrorHandler(CountOtherErrors);
    TXConnection c;
    ASSERT_TRUE(c.Open());

    Refused(c.Dpy());
    EXPECT_EQ(c.Sync(), BadPixmap);
    EXPECT_EQ(c.Sync(), 0) << "taken once";

    // An error that arrives with the events, with no Sync to wait for it:
    // Xlib's default handler would end the program here.
    c.WatchEvents({});
    Refused(c.Dpy());
    XFlush(c.Dpy());
    int seen = 0;
    EXPECT_TRUE(WaitFor([&] { return (seen = c.TakeError()) != 0; }));
    EXPECT_EQ(seen, BadPixmap);

    Refused(other);
    XSync(other, False);
    EXPECT_EQ(OtherErrors, 1);
    EXPECT_EQ(c.TakeError(), 0);
    XCloseDisplay(other);
}

TEST(XConnection, ALostConnectionIsToldOnceAndTheProgramGoesOn) {
    TXConnection c;
    ASSERT_TRUE(c.Open());
    int lost = 0;
    c.OnLost = [&] { ++lost; };
    c.WatchEvents({});
    shutdown(ConnectionNumber(c.Dpy()), SHUT_RDWR);
    EXPECT_TRUE(WaitFor([&] { return c.Lost(); }));
    EXPECT_FALSE(c.Usable());
    c.Sync();
    c.Drain();
    EXPECT_EQ(lost, 1);
    c.Close();
    EXPECT_TRUE(c.Open()) << "a new connection after a lost one";
    EXPECT_TRUE(c.Usable());
}

} // namespace
