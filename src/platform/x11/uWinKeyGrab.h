#pragma once
// Keeps chosen keys from every other X client: a passive grab of each keycode,
// with any modifiers, on the root window.
//
// The grab is made on a connection of its own. The X server gives a grabbing
// client the raw events of the grabbed keys only through the grab, so on the
// hook's own connection the releases of a grabbed key would never arrive.

#include "platform/x11/uXConnection.h"

#include <vector>

class TWinKeyGrab {
public:
    TWinKeyGrab() = default;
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

    TXConnection FConn; // closing it ends its grabs
    std::vector<unsigned> FKeys;
};
