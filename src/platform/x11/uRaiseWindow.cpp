#include "platform/x11/uRaiseWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool HasWindowManager(Display* dpy, Window root) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

} // namespace

bool RaiseX11Window(std::uint64_t window) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    // The window may be gone or unmapped by now; its errors are of no interest.
    auto* previous = XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    const auto w = static_cast<Window>(window);
    if (HasWindowManager(dpy, root)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // from a pager: the user's own request
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        XMapRaised(dpy, w);
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    return true;
}
