#include "platform/x11/uXConnection.h"

#include "support/uException.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

// The process-wide handlers, which Xlib has one of each: ours answer for our
// connections and pass every other one on to whatever was there before.
struct TXConnectionTraps {
    // Never freed: connections held in statics close after other statics are gone.
    static std::vector<TXConnection*>& Open() {
        static auto* open = new std::vector<TXConnection*>;
        return *open;
    }
    static TXConnection* Find(Display* dpy) {
        for (TXConnection* c : Open())
            if (c->FDisplay == dpy) return c;
        return nullptr;
    }

    static inline XErrorHandler PreviousError = nullptr;
    static inline XIOErrorHandler PreviousIOError = nullptr;

    static int OnError(Display* dpy, XErrorEvent* e) {
        if (TXConnection* c = Find(dpy)) {
            if (!c->FError) c->FError = e->error_code;
            return 0;
        }
        return PreviousError ? PreviousError(dpy, e) : 0;
    }
    // Returning lets Xlib call the connection's own exit handler (below)
    // instead of ending the program.
    static int OnIOError(Display* dpy) {
        if (Find(dpy)) return 0;
        return PreviousIOError ? PreviousIOError(dpy) : 0;
    }
    static void OnExit(Display*, void* self) {
        auto* c = static_cast<TXConnection*>(self);
        c->FLost = true;
        if (c->FNotifier) c->FNotifier->setEnabled(false);
    }

    // Qt's platform installs handlers of its own when it starts, which may be
    // after our first connection: put ours in front again whenever they moved.
    static void Ensure() {
        if (XErrorHandler was = XSetErrorHandler(OnError); was != OnError) PreviousError = was;
        if (XIOErrorHandler was = XSetIOErrorHandler(OnIOError); was != OnIOError) PreviousIOError = was;
    }
};

TXConnection::~TXConnection() {
    Close();
}

bool TXConnection::Open(const char* name) {
    if (FDisplay) return true;
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return false;
    FDisplay = dpy;
    FError = 0;
    FLost = false;
    FLostReported = false;
    TXConnectionTraps::Open().push_back(this);
    TXConnectionTraps::Ensure();
    XSetIOErrorExitHandler(dpy, TXConnectionTraps::OnExit, this);
    return true;
}

void TXConnection::Close() {
    delete FNotifier;
    FNotifier = nullptr;
    FOnEvent = {};
    if (!FDisplay) return;
    std::erase(TXConnectionTraps::Open(), this);
    // A lost connection is not closed: Xlib has given up on it already.
    if (!FLost) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
}

int TXConnection::TakeError() {
    const int e = FError;
    FError = 0;
    return e;
}

int TXConnection::Sync() {
    if (Usable()) {
        TXConnectionTraps::Ensure();
        XSync(FDisplay, False);
    }
    if (FLost) ReportLost();
    return TakeError();
}

void TXConnection::WatchEvents(std::function<void(XEvent&)> onEvent) {
    FOnEvent = std::move(onEvent);
    if (FNotifier || !Usable() || !QCoreApplication::instance()) return;
    FNotifier = new QSocketNotifier(ConnectionNumber(FDisplay), QSocketNotifier::Read);
    QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Drain(); });
    // Replies read before now left their events in Xlib's queue, where the
    // socket will not tell of them.
    Drain();
}

void TXConnection::Drain() {
    if (FDraining || !FDisplay) return;
    FDraining = true;
    TXConnectionTraps::Ensure();
    while (!FLost && XPending(FDisplay) > 0) {
        XEvent ev;
        XNextEvent(FDisplay, &ev);
        if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
        // One event's failure must not leave the rest in Xlib's queue.
        if (FOnEvent) Guarded([&] { FOnEvent(ev); });
    }
    FDraining = false;
    if (FLost) ReportLost();
}

void TXConnection::ReportLost() {
    if (FLostReported) return;
    FLostReported = true;
    if (OnLost) Guarded([this] { OnLost(); });
}
