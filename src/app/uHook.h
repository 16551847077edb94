#pragma once
// The system-wide keyboard hook: every key pressed or released anywhere on the
// desktop presses or releases the on-screen key that carries its code.
//
// The hook is installed when the program starts (before main) and removed when
// it ends; it ignores events while the main window does not exist. Where keys
// cannot be captured system-wide (see HookIsSystemWide), the main window feeds
// its own key events in with HookFeedQtKey.

#include "platform/x11/uX11KeyHook.h"

#include <cstdint>
#include <functional>

class QKeyEvent;

// Handle of the installed hook; nullptr while none is installed.
extern HHOOK HookHandle;

// Installs KeyboardHookProc; true when a handle was returned.
bool InstallHook();
// Removes the hook.
void RemoveHook();

// The hook procedure: numeric-pad codes that arrive without Num Lock become the
// pad's own codes, then the main window's SendKeyDown / SendKeyUp get the low
// byte of the code. Returns 1 for a Windows key pressed while the main window is
// active (held back), else the next hook's result.
LRESULT KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);

// For the main window's keyPressEvent / keyReleaseEvent: feeds the key into the
// hook when keys are not captured system-wide. Returns false (and does nothing)
// when the hook already sees that key from the system, or the key has no code.
bool HookFeedQtKey(const QKeyEvent& event, bool down);
// True when keys typed into other applications reach the hook (all of them, or
// in a Wayland session perhaps only the X11 ones, see HookReach); false when
// they play only while the program's window has the focus.
bool HookIsSystemWide();

// Where the keys the hook hears are typed.
enum class THookReach {
    AllApplications, // the X source on an X11 desktop, or the kernel's input devices
    X11Applications, // the X source in a Wayland session: X clients only
    OwnWindow,       // the program's own window, while it has the focus
};
THookReach HookReach();
// A Wayland session, whether Qt talks to the compositor or to its X server.
bool HookInWaylandSession();
// Whether switching system-wide listening on would hear more than the own window.
bool HookSystemWidePossible();
// True when the kernel's input devices were wanted but could not be opened
// (the user is not in group input); keys then play as HookReach says.
bool HookDevicesDenied();
// True while the session is locked, inactive, asleep or under its
// screensaver (logind and the screensaver on D-Bus, read off the GUI thread):
// no key is heard from any source, and the kernel's input devices are closed.
bool HookSessionPrivate();
// Keyboards read from the kernel's input devices now.
int HookKeyboardsOpen();
// The user's privacy switch: off, keys typed into other applications are not
// read at all (every input device is closed) and keys play only while the main
// window has the focus; on,
// they are heard system-wide again where the platform allows it. Every key
// down at the switch is released first, so no note is left sounding.
void HookSetSystemWide(bool on);
// When keys are not captured system-wide: releases every key the hook has seen
// down and not up (for the main window losing the focus, after which it gets no
// releases). Does nothing while keys are captured system-wide.
void HookReleaseAllKeys();

// What the hook procedure calls. The main window hands in its own when it is
// created and takes them back (an empty set) when it is destroyed; tests put
// their own in. The hook itself knows no window.
struct THookCallouts {
    std::function<bool()> MainExists;
    std::function<bool()> MainActive; // the main window is the application's active window
    std::function<void(std::uint8_t)> SendKeyDown;
    std::function<void(std::uint8_t)> SendKeyUp;
    std::function<void()> UpdateLockLamps;
    std::function<void()> ReachChanged; // HookReach changed by itself (a keyboard plugged in or out)
    // What was heard must be forgotten: the session turns private, another
    // program takes the keyboard, or system-wide listening is switched off.
    std::function<void()> Forget;
};

// Replaces the call-outs; members left empty do nothing (MainExists and
// MainActive then answer false). Before any are set, none are.
void SetHookCallouts(THookCallouts callouts);

// Holds the two Windows keys back from other applications while the main
// window is active, and lets them go when it is not. Runs by itself on every
// change of the focus window and of the application state.
void HookUpdateHeldKeys();
