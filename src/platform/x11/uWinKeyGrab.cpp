#include "platform/x11/uWinKeyGrab.h"

#include <X11/Xlib.h>

#include <algorithm>

bool TWinKeyGrab::Open() {
    if (FConn.IsOpen()) return FConn.Usable();
    if (!FConn.Open()) return false;
    FConn.WatchEvents({}); // the grabbed key events themselves are of no use
    return true;
}

bool TWinKeyGrab::SetKeys(std::vector<unsigned> keycodes) {
    std::sort(keycodes.begin(), keycodes.end());
    keycodes.erase(std::unique(keycodes.begin(), keycodes.end()), keycodes.end());
    if (keycodes == FKeys) return true;
    if (!Open()) return keycodes.empty();

    Display* dpy = FConn.Dpy();
    const Window root = DefaultRootWindow(dpy);
    for (unsigned kc : FKeys)
        if (!std::binary_search(keycodes.begin(), keycodes.end(), kc))
            XUngrabKey(dpy, int(kc), AnyModifier, root);
    FConn.Sync();
    bool ok = true;
    std::vector<unsigned> held;
    for (unsigned kc : keycodes) {
        if (std::binary_search(FKeys.begin(), FKeys.end(), kc)) {
            held.push_back(kc);
            continue;
        }
        // A key that another client grabs already gives BadAccess.
        XGrabKey(dpy, int(kc), AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
        if (FConn.Sync() || FConn.Lost())
            ok = false;
        else
            held.push_back(kc);
    }
    FKeys = std::move(held);
    // Sync may have read events into Xlib's queue; the socket will not say so.
    FConn.Drain();
    return ok && FConn.Usable();
}
