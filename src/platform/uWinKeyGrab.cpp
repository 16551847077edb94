/*
 * Grabs a set of keys on a private X connection and outlives that connection's loss. SetKeys opens
 * it at the first need, grabs and releases only the keys that differ from the last call, and
 * throws away the events that arrive. When the connection breaks, the process-wide handler returns
 * for displays on its list, the exit handler marks the object broken, and later calls make no new
 * connection.
 */
#include "platform/uWinKeyGrab.h"

#include "support/uException.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <algorithm>

namespace {

int TrappedError = 0;
int TrapErrors(Display*, XErrorEvent* e) {
    TrappedError = e->error_code;
    return 0;
}

std::vector<Display*> SurvivingDisplays;
XIOErrorHandler PreviousIOErrorHandler = nullptr;

int SurviveOrChain(Display* dpy) {
    if (std::find(SurvivingDisplays.begin(), SurvivingDisplays.end(), dpy) != SurvivingDisplays.end()) return 0;
    return PreviousIOErrorHandler ? PreviousIOErrorHandler(dpy) : 0;
}

} // namespace

void SurviveIOErrors(Display* dpy) {
    static const bool installed = [] {
        PreviousIOErrorHandler = XSetIOErrorHandler(SurviveOrChain);
        return true;
    }();
    (void)installed;
    if (std::find(SurvivingDisplays.begin(), SurvivingDisplays.end(), dpy) == SurvivingDisplays.end())
        SurvivingDisplays.push_back(dpy);
}

void ForgetIOErrors(Display* dpy) {
    std::erase(SurvivingDisplays, dpy);
}

TWinKeyGrab::~TWinKeyGrab() {
    delete FNotifier;
    if (FDisplay) ForgetIOErrors(FDisplay);
    // Closing the connection ends its grabs.
    if (FDisplay && !FBroken) XCloseDisplay(FDisplay);
}

bool TWinKeyGrab::Open() {
    if (FDisplay) return !FBroken;
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) return false;
    XSetIOErrorExitHandler(
        FDisplay,
        [](Display*, void* self) {
            auto* g = static_cast<TWinKeyGrab*>(self);
            g->FBroken = true;
            if (g->FNotifier) g->FNotifier->setEnabled(false);
        },
        this);
    SurviveIOErrors(FDisplay);
    FNotifier = new QSocketNotifier(ConnectionNumber(FDisplay), QSocketNotifier::Read);
    QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Guarded([this] { Discard(); }); });
    return true;
}

void TWinKeyGrab::Discard() {
    while (!FBroken && XPending(FDisplay) > 0) {
        XEvent ev;
        XNextEvent(FDisplay, &ev);
    }
}

bool TWinKeyGrab::SetKeys(std::vector<unsigned> keycodes) {
    std::sort(keycodes.begin(), keycodes.end());
    keycodes.erase(std::unique(keycodes.begin(), keycodes.end()), keycodes.end());
    if (keycodes == FKeys) return true;
    // Without a connection nothing is grabbed, so only an empty list counts as done.
    if (!Open()) return keycodes.empty();

    const Window root = DefaultRootWindow(FDisplay);
    // A key that another client grabs already gives BadAccess: trap it rather
    // than let Xlib's default handler end the program.
    auto* previous = XSetErrorHandler(TrapErrors);
    for (unsigned kc : FKeys)
        if (!std::binary_search(keycodes.begin(), keycodes.end(), kc))
            XUngrabKey(FDisplay, int(kc), AnyModifier, root);
    bool ok = true;
    std::vector<unsigned> held;
    for (unsigned kc : keycodes) {
        // Both lists are sorted, as binary_search needs; held is filled in the same order and so
        // stays sorted for the next call.
        if (std::binary_search(FKeys.begin(), FKeys.end(), kc)) {
            held.push_back(kc);
            continue;
        }
        TrappedError = 0;
        XGrabKey(FDisplay, int(kc), AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
        // Requests are queued and their errors come back later: waiting for the server after each
        // grab ties a BadAccess to this keycode.
        XSync(FDisplay, False);
        if (TrappedError || FBroken)
            ok = false;
        else
            held.push_back(kc);
    }
    // Waits for the releases too, so that their errors reach TrapErrors before the previous
    // handler is put back.
    XSync(FDisplay, False);
    XSetErrorHandler(previous);
    FKeys = std::move(held);
    // XSync may have read events into Xlib's queue; the socket will not say so.
    Discard();
    return ok && !FBroken;
}
