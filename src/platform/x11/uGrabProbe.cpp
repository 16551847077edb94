#include "platform/x11/uGrabProbe.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The never-mapped window on Qt's connection, made once per connection: Qt
// closes that connection when the application ends, which frees it.
struct TQtSide {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Window = 0;
};

TQtSide& QtSide() {
    static TQtSide side;
    return side;
}

xcb_connection_t* QtConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Qt's connection's answer: true when a client other than Qt's holds the grab.
// ok is false when that connection cannot be asked.
bool QtSideSeesGrab(bool& ok) {
    ok = false;
    xcb_connection_t* c = QtConnection();
    if (!c || xcb_connection_has_error(c)) return false;
    TQtSide& side = QtSide();
    if (side.Conn != c) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (!screen) return false;
        side.Conn = c;
        side.Window = xcb_generate_id(c);
        xcb_create_window(c, 0, side.Window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, side.Window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    if (!reply) return false;
    ok = true;
    const bool grabbed = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    std::free(reply);
    return grabbed;
}

} // namespace

TGrabProbe::TGrabProbe(Display* own) : FDisplay(own) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    FWindow = XCreateWindow(FDisplay, DefaultRootWindow(FDisplay), -1, -1, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect, &attrs);
}

TGrabProbe::~TGrabProbe() {
    if (FWindow) XDestroyWindow(FDisplay, FWindow);
}

bool TGrabProbe::OtherClientGrabs() {
    if (!FWindow) return false;
    // The window is never mapped: this never succeeds, and so never grabs.
    if (XGrabKeyboard(FDisplay, FWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime) != AlreadyGrabbed)
        return false;
    bool ok = false;
    const bool qtSees = QtSideSeesGrab(ok);
    // Without Qt's connection to ask, the grab cannot be ours to tell apart: held.
    return ok ? qtSees : true;
}
