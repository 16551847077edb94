#pragma once
// Windows virtual-key codes for the keys of a PC keyboard, as Windows reports
// them to a low-level keyboard hook for a US keyboard.
//
// Keys are found by their physical position: the X keycode of the evdev/xkb
// keyboard (the Linux input code + 8), never through keysyms, so a French or
// German layout plays the same notes on the same keys as a US one. Qt's own key
// codes are translated only where no keycode is known (Qt's offscreen platform).

#include <Qt>
#include <cstdint>

// Virtual-key codes (winuser.h values).
inline constexpr std::uint8_t VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
inline constexpr std::uint8_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13;
inline constexpr std::uint8_t VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
inline constexpr std::uint8_t VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
inline constexpr std::uint8_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr std::uint8_t VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
inline constexpr std::uint8_t VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
inline constexpr std::uint8_t VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63;
inline constexpr std::uint8_t VK_NUMPAD4 = 0x64, VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67;
inline constexpr std::uint8_t VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B;
inline constexpr std::uint8_t VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
inline constexpr std::uint8_t VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74,
                              VK_F6 = 0x75;
inline constexpr std::uint8_t VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A,
                              VK_F12 = 0x7B;
inline constexpr std::uint8_t VK_F24 = 0x87;
inline constexpr std::uint8_t VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
inline constexpr std::uint8_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;
inline constexpr std::uint8_t VK_LMENU = 0xA4, VK_RMENU = 0xA5;
inline constexpr std::uint8_t VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF;
inline constexpr std::uint8_t VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr std::uint8_t VK_MEDIA_STOP = 0xB2, VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr std::uint8_t VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD;
inline constexpr std::uint8_t VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB;
inline constexpr std::uint8_t VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// One physical key as Windows reports it: the virtual-key code, the set-1 scan
// code and whether the key sends the 0xE0 prefix (LLKHF_EXTENDED). Vk 0 means
// the key has no virtual-key code here.
struct TVirtualKey {
    std::uint8_t Vk = 0;
    std::uint8_t Scan = 0;
    bool Extended = false;
    bool operator==(const TVirtualKey&) const = default;
};

// The key at X keycode `keycode`. The numeric pad reports its digits and "."
// with Num Lock on and the navigation codes (12, 33-40, 45, 46, not extended)
// with it off, as Windows does.
TVirtualKey XKeycodeToVirtualKey(unsigned keycode, bool numLock);

// True for the pad keys whose code depends on Num Lock (pad 0-9 and ".").
bool IsNumLockDependent(unsigned keycode);

// The X keycode of the key that reports `vk` (with Num Lock on), 0 when none.
unsigned VirtualKeyToXKeycode(std::uint8_t vk);

// A key known only by Qt's key code and modifiers (no keycode): the best
// Windows code for it. Left and right modifier keys cannot be told apart there;
// the left one is reported. Vk 0 when Qt's key has no Windows code.
TVirtualKey QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

// A key event of one of the program's windows. Where `keycode` is the X keycode
// of the physical key (Qt's native scan code on X11 and Wayland; 0 elsewhere)
// it decides, and the Qt key tells only the Num Lock state of the pad keys
// (a digit or "." with it on); otherwise the Qt key is translated.
TVirtualKey QtKeyEventToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, unsigned keycode);
