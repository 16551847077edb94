#pragma once
// The low-level keyboard hook (WH_KEYBOARD_LL) in the shape of the Windows API,
// fed by the X server's raw key events.
//
// Keys kept private
//   Raw events reach every client whatever grab is active, so the source asks
//   the server at each key press whether another client holds the keyboard
//   grab (uGrabProbe.h), and while one does hears nothing: a screen locker's or
//   a password prompt's keys make no note. Keys down when a grab begins are
//   released at once; keys typed before the end of a grab and read after it
//   are still dropped. While the session is locked (KeyHookSetSilenced) no
//   key of any source is heard.
//
// Source of the events
//   On X11 (Qt's "xcb" platform) the hook opens its own X connection and selects
//   XInput2 raw key presses and releases of every master keyboard on the root
//   window. Raw events arrive whichever client has the focus, even under another
//   client's keyboard grab, and for keys injected with XTest. They are read on the
//   GUI thread through a QSocketNotifier, translated into virtual-key codes by
//   physical key (uVirtualKeys.h) with the Num Lock state the X keyboard had at the
//   event, and handed to the installed hook procedures as WM_KEYDOWN / WM_KEYUP
//   (WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held without Ctrl, and for F10) with
//   a KBDLLHOOKSTRUCT, exactly as Windows would report them. XTest keys are reported
//   like the keyboard's own (no LLKHF_INJECTED). A repeated raw press (auto-repeat)
//   is reported as another WM_KEYDOWN; a release is reported whether or not the key
//   was seen down.
//   Elsewhere (Qt on Wayland, where an X connection would see X clients' keys only;
//   Qt's offscreen platform; an X server without XInput 2.1), nothing is captured
//   system-wide: KeyHookFeedQtKey feeds the key events of the program's own windows
//   into the same path.
//
// Holding events back
//   Raw events are copies: a hook procedure's return value cannot keep the event
//   from the focused application. KeyHookHoldBack grabs chosen keys instead (a
//   passive grab on the root window, see uWinKeyGrab.h), so while it is in force
//   they reach no other application; the hook still sees them.
//
// The X connection is started when a hook is installed and a QGuiApplication
// exists (or, when installed earlier, as soon as one is created), and closed when
// the last hook is removed or the application object is destroyed. When the
// connection is lost the program goes on: every key still down is released and
// the program's own windows feed their keys in again (KeyHookIsSystemWide false).

#include "platform/base/uVirtualKeys.h"
#include "platform/base/uWinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;

using HHOOK = void*;
using HOOKPROC = LRESULT (*)(int nCode, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int HC_ACTION = 0;

inline constexpr WPARAM WM_KEYDOWN = 0x0100;
inline constexpr WPARAM WM_KEYUP = 0x0101;
inline constexpr WPARAM WM_SYSKEYDOWN = 0x0104;
inline constexpr WPARAM WM_SYSKEYUP = 0x0105;

inline constexpr DWORD LLKHF_EXTENDED = 0x01;
inline constexpr DWORD LLKHF_LOWER_IL_INJECTED = 0x02;
inline constexpr DWORD LLKHF_INJECTED = 0x10;
inline constexpr DWORD LLKHF_ALTDOWN = 0x20;
inline constexpr DWORD LLKHF_UP = 0x80;

// The event record; lParam of the hook procedure points to it.
struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time; // milliseconds, the X server's clock
    ULONG_PTR dwExtraInfo;
};

// Installs a hook procedure in front of the chain. Only WH_KEYBOARD_LL with a
// procedure is accepted; the module and thread arguments are not used. Returns
// the hook's handle, nullptr on failure. The procedure is called on the GUI
// thread; events arrive only while a QGuiApplication runs its event loop.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Removes the hook; false for an unknown handle.
BOOL UnhookWindowsHookEx(HHOOK hhk);
// Called by a hook procedure to pass the event on to the next procedure in the
// chain; returns that procedure's result, 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

// True while the X source runs: keys typed into any application reach the hook.
bool KeyHookIsSystemWide();

// Turns the X source off (nothing typed into other applications is read any
// more; the program's own windows feed their keys in) or on again where the
// platform allows it. Keys still down are not released here.
void KeyHookSetSystemWide(bool on);
// False after KeyHookSetSystemWide(false).
bool KeyHookSystemWideAllowed();

// Off: the X source stays closed while another source hears the keys (the
// kernel's input devices); on: it runs again where the platform and the
// user's switch allow it.
void KeyHookUseX11Source(bool use);
// True where the X source can run at all (Qt talks to an X server).
bool KeyHookX11SourcePossible();

// Feeds a key event of one of the program's own windows into the hook chain.
// Does nothing and returns false while the X source runs (it already reports
// those keys); otherwise returns true when the key has a virtual-key code and was
// handed to the chain. Auto-repeat releases are dropped, auto-repeat presses are
// reported as repeated key-downs.
bool KeyHookFeedQtKey(const QKeyEvent& event, bool down);

// Keys the desktop keeps private. While silenced (the session is locked or
// inactive) no key of any source reaches the chain; silencing first reports a
// release for every key down, as on losing the focus.
void KeyHookSetSilenced(bool silenced);
bool KeyHookSilenced();
// Called (on the GUI thread) whenever keys turn private: silencing begins, or
// the X source sees another client take the keyboard grab.
void KeyHookSetOnPrivate(std::function<void()> Then);
// True while the X source saw another client hold the keyboard grab at its
// last look (a screen locker, a password prompt): it hears no key then.
bool KeyHookOtherClientGrabs();

// Hands one key event to the hook chain as the X source does: the Alt and Ctrl
// state, the message and the flags are worked out here. Returns the chain's result.
LRESULT KeyHookDispatch(TVirtualKey key, bool down, DWORD time);

// Keeps the keys with these virtual-key codes from every other application from
// now on (an empty list releases them). Replaces the previous list. Without the
// X source nothing can be held back and the call returns false; it also returns
// false when another client already grabs one of the keys.
bool KeyHookHoldBack(const std::vector<std::uint8_t>& vkCodes);

// Reports a release for every key that was reported down and not released yet
// (for the program's own windows losing the focus, which then see no releases).
void KeyHookReleaseAll();
