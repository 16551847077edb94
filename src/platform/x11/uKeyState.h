#pragma once
// The Windows keyboard-state services on X11: the lock-key state
// (GetKeyboardState), virtual-key to scan-code mapping (MapVirtualKeyW) and
// synthesised key presses (keybd_event).
//
// The lock state comes from the XKB indicators "Num Lock", "Caps Lock" and
// "Scroll Lock"; presses are XTest key events. Both use one X connection of
// their own, opened on $DISPLAY at first use. Without an X display nothing is
// read or pressed and nothing fails. Call from the GUI thread only.

#include "platform/base/uVirtualKeys.h" // VK_CAPITAL, VK_NUMLOCK, VK_SCROLL

#include <cstdint>

inline constexpr unsigned MAPVK_VK_TO_VSC = 0;
inline constexpr unsigned MAPVK_VSC_TO_VK = 1;

inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 1;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 2;

// Fills 256 bytes indexed by virtual-key code. Only the toggle bits (bit 0)
// of VK_NUMLOCK, VK_CAPITAL and VK_SCROLL are ever set; every other byte is 0.
// Returns false, with all 256 bytes 0, when there is no X display.
bool GetKeyboardState(std::uint8_t* lpKeyState);

// MAPVK_VK_TO_VSC: the set-1 scan code of a virtual key (the code without its
// E0 prefix for the extended keys); MAPVK_VSC_TO_VK: the virtual key of a scan
// code. 0 for a code without a key and for other map types.
unsigned MapVirtualKeyW(unsigned uCode, unsigned uMapType);

// Presses (or, with KEYEVENTF_KEYUP, releases) the key of bVk on the X server,
// as if the real key had been struck, and flushes at once. Num Lock and Caps
// Lock toggle at the press as the server's own keys do; Scroll Lock, which X
// keyboards usually do not tie to a lock, has its indicator toggled at the
// press when the key itself did not change it. bScan and dwExtraInfo are not
// used; KEYEVENTF_EXTENDEDKEY picks the right-hand Ctrl / Alt and the keypad
// Enter for VK_CONTROL, VK_MENU and VK_RETURN.
void keybd_event(std::uint8_t bVk, std::uint8_t bScan, std::uint32_t dwFlags, std::uintptr_t dwExtraInfo);

// For the keyboard hook: call it at every Scroll Lock key-down it receives
// (the press, not its auto-repeats), whoever sent it. Toggles the Scroll Lock
// indicator when the keymap leaves it to clients, as X keymaps usually do, so
// the real key toggles it as on Windows. The presses keybd_event sent have
// toggled it already and are passed over, one call each.
void ScrollLockKeyDown();

// Closes the X connection; the next call opens one again on the $DISPLAY of
// that moment. For shut-down and for tests that change $DISPLAY.
void CloseKeyStateDisplay();
