#pragma once
// One X connection of our own, beside Qt's, and the three things every such
// connection needs done the same way:
//
//   its X errors are trapped: a request the server refuses (a key another
//     client grabs, an indicator the keymap lacks) is kept for the owner to
//     read and never reaches Xlib's default handler, which ends the program;
//   its loss is survived: Xlib's I/O error handler, and Qt's, end the program
//     when any connection breaks; for ours the program goes on, the connection
//     is marked lost and used no more, and the owner hears of it once;
//   its events are drained: whatever the server sends is read as it arrives
//     (through a socket notifier on the GUI thread once watched), so the queue
//     does not grow, and keymap changes keep Xlib's keysym lookup current.
//
// Errors and I/O errors of other connections go to the handlers that were
// installed before. GUI thread only.

#include <functional>

class QSocketNotifier;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class TXConnection {
public:
    TXConnection() = default;
    ~TXConnection();
    TXConnection(const TXConnection&) = delete;
    TXConnection& operator=(const TXConnection&) = delete;

    // Opens the display (nullptr: $DISPLAY). False when it cannot be reached.
    // Does nothing to a connection that is open already.
    bool Open(const char* name = nullptr);
    // Closes the connection (a lost one is only forgotten); Open may follow.
    void Close();

    Display* Dpy() const { return FDisplay; }
    bool IsOpen() const { return FDisplay != nullptr; }
    // The connection is lost: make no more calls on it.
    bool Lost() const { return FLost; }
    // Open and not lost.
    bool Usable() const { return FDisplay && !FLost; }

    // The first error the server has sent since the last call (an X error
    // code, 0 for none), and clears it. Errors arrive asynchronously: Sync
    // first to learn the outcome of the requests made so far.
    int TakeError();
    // Waits until the server has answered every request so far, then TakeError.
    int Sync();

    // From now on the events are read as they arrive and handed to onEvent
    // (which may be empty: they are read and dropped). Needs a running
    // QCoreApplication; without one, call Drain by hand.
    void WatchEvents(std::function<void(XEvent&)> onEvent);
    // Reads every event already received or waiting on the socket. A call
    // made from inside onEvent returns at once (the outer one goes on).
    // An exception from onEvent is reported and the drain goes on.
    void Drain();
    // Called once, after a drain or a Sync, when the connection is found lost.
    std::function<void()> OnLost;

private:
    void ReportLost();

    Display* FDisplay = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    std::function<void(XEvent&)> FOnEvent;
    int FError = 0;
    bool FLost = false;
    bool FLostReported = false;
    bool FDraining = false;

    friend struct TXConnectionTraps;
};
