#pragma once
// Bringing one of our windows to the front of the X desktop when another
// start of the program asks for it. Qt's own activation carries the time of
// the last event the program saw, which the X server (or the window manager)
// refuses once any other window took the focus later; the user just started
// the program again, so we ask as a pager does, with the current time.

#include <cstdint>

// With a window manager: a _NET_ACTIVE_WINDOW request; without one: map,
// raise and focus directly. False when there is no X display to ask.
bool RaiseX11Window(std::uint64_t window);
