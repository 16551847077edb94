#pragma once
// Whether another X client holds the keyboard grab now: a screen locker, a
// password prompt (pinentry, a polkit agent, ssh-askpass), or a window
// manager while the key of one of its bindings is held.
//
// The question is a grab request for a window of ours that is never mapped.
// The server refuses it without touching the keyboard: "AlreadyGrabbed" when
// another client holds the grab, "GrabNotViewable" otherwise. So one round
// trip answers it and nobody's keys are ever taken. The server answers per
// client: asked on the hook's own connection, Qt's grabs (the program's menus
// and pop-ups) count as another client's; asked on Qt's connection, the hook
// connection's (its held-back Windows keys) do. Another client holds the grab
// only when both say so; Qt's connection is asked only when the first answer
// is "grabbed", so a key costs one round trip.
//
// GUI thread only.

typedef struct _XDisplay Display;

class TGrabProbe {
public:
    // own: the hook's connection, open for the probe's whole life.
    explicit TGrabProbe(Display* own);
    ~TGrabProbe();
    TGrabProbe(const TGrabProbe&) = delete;
    TGrabProbe& operator=(const TGrabProbe&) = delete;

    // True while a client other than the program holds the keyboard grab.
    bool OtherClientGrabs();

private:
    Display* FDisplay;
    unsigned long FWindow = 0;
};
