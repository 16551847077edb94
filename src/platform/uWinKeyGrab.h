#pragma once
// Keeps chosen keys from every other X client: a passive grab of each keycode,
// with any modifiers, on the root window.
//
// The grab is made on a connection of its own. The X server gives a grabbing
// client the raw events of the grabbed keys only through the grab, so on the
// hook's own connection the releases of a grabbed key would never arrive.

#include <QtGlobal>
#include <vector>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Xlib's default I/O error handler, and Qt's, which calls it, end the program
// when any X connection breaks. For the connections named here the handler
// returns instead, so their own exit handler (XSetIOErrorExitHandler) runs and
// the program goes on. Forget a connection before closing it.
void SurviveIOErrors(Display* dpy);
void ForgetIOErrors(Display* dpy);

class TWinKeyGrab {
public:
    TWinKeyGrab() = default;
    ~TWinKeyGrab();
    TWinKeyGrab(const TWinKeyGrab&) = delete;
    TWinKeyGrab& operator=(const TWinKeyGrab&) = delete;

    // Grabs exactly these keycodes (sorted, no duplicates needed), releasing the
    // others; an empty list releases all. Opens the connection at the first grab.
    // False when the server cannot be reached or another client grabs one of the
    // keys already (the others are grabbed all the same).
    bool SetKeys(std::vector<unsigned> keycodes);
    const std::vector<unsigned>& Keys() const { return FKeys; }

private:
    bool Open();
    void Discard(); // the grabbed key events themselves are of no use

    Display* FDisplay = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    bool FBroken = false;
    std::vector<unsigned> FKeys;
};
