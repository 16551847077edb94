#include "platform/x11/uKeyState.h"
#include "platform/x11/uXConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

namespace {

// Virtual key, set-1 scan code (without E0) and the X keysym of its key.
// For the reverse lookup the first entry of a scan code wins, so the
// side-neutral Shift / Ctrl / Alt, the navigation keys, Num Lock and the
// slash come before the left / right variants, the keypad keys and Pause,
// as Windows maps them.
struct TVkKey {
    std::uint8_t Vk;
    std::uint8_t Scan;
    KeySym Sym;
};

constexpr TVkKey VkKeys[] = {
    {VK_BACK, 0x0E, XK_BackSpace},
    {VK_TAB, 0x0F, XK_Tab},
    {VK_RETURN, 0x1C, XK_Return},
    {VK_SHIFT, 0x2A, XK_Shift_L},
    {VK_CONTROL, 0x1D, XK_Control_L},
    {VK_MENU, 0x38, XK_Alt_L},
    {VK_CAPITAL, 0x3A, XK_Caps_Lock},
    {VK_ESCAPE, 0x01, XK_Escape},
    {VK_SPACE, 0x39, XK_space},
    {VK_PRIOR, 0x49, XK_Prior},
    {VK_NEXT, 0x51, XK_Next},
    {VK_END, 0x4F, XK_End},
    {VK_HOME, 0x47, XK_Home},
    {VK_LEFT, 0x4B, XK_Left},
    {VK_UP, 0x48, XK_Up},
    {VK_RIGHT, 0x4D, XK_Right},
    {VK_DOWN, 0x50, XK_Down},
    {VK_SNAPSHOT, 0x54, XK_Print},
    {VK_INSERT, 0x52, XK_Insert},
    {VK_DELETE, 0x53, XK_Delete},
    {'0', 0x0B, XK_0},
    {'1', 0x02, XK_1},
    {'2', 0x03, XK_2},
    {'3', 0x04, XK_3},
    {'4', 0x05, XK_4},
    {'5', 0x06, XK_5},
    {'6', 0x07, XK_6},
    {'7', 0x08, XK_7},
    {'8', 0x09, XK_8},
    {'9', 0x0A, XK_9},
    {'A', 0x1E, XK_a},
    {'B', 0x30, XK_b},
    {'C', 0x2E, XK_c},
    {'D', 0x20, XK_d},
    {'E', 0x12, XK_e},
    {'F', 0x21, XK_f},
    {'G', 0x22, XK_g},
    {'H', 0x23, XK_h},
    {'I', 0x17, XK_i},
    {'J', 0x24, XK_j},
    {'K', 0x25, XK_k},
    {'L', 0x26, XK_l},
    {'M', 0x32, XK_m},
    {'N', 0x31, XK_n},
    {'O', 0x18, XK_o},
    {'P', 0x19, XK_p},
    {'Q', 0x10, XK_q},
    {'R', 0x13, XK_r},
    {'S', 0x1F, XK_s},
    {'T', 0x14, XK_t},
    {'U', 0x16, XK_u},
    {'V', 0x2F, XK_v},
    {'W', 0x11, XK_w},
    {'X', 0x2D, XK_x},
    {'Y', 0x15, XK_y},
    {'Z', 0x2C, XK_z},
    {VK_LWIN, 0x5B, XK_Super_L},
    {VK_RWIN, 0x5C, XK_Super_R},
    {VK_APPS, 0x5D, XK_Menu},
    {VK_NUMPAD0, 0x52, XK_KP_0},
    {VK_NUMPAD1, 0x4F, XK_KP_1},
    {VK_NUMPAD2, 0x50, XK_KP_2},
    {VK_NUMPAD3, 0x51, XK_KP_3},
    {VK_NUMPAD4, 0x4B, XK_KP_4},
    {VK_NUMPAD5, 0x4C, XK_KP_5},
    {VK_NUMPAD6, 0x4D, XK_KP_6},
    {VK_NUMPAD7, 0x47, XK_KP_7},
    {VK_NUMPAD8, 0x48, XK_KP_8},
    {VK_NUMPAD9, 0x49, XK_KP_9},
    {VK_MULTIPLY, 0x37, XK_KP_Multiply},
    {VK_ADD, 0x4E, XK_KP_Add},
    {VK_SEPARATOR, 0x00, XK_KP_Enter},
    {VK_SUBTRACT, 0x4A, XK_KP_Subtract},
    {VK_DECIMAL, 0x53, XK_KP_Decimal},
    {VK_F1, 0x3B, XK_F1},
    {VK_F2, 0x3C, XK_F2},
    {VK_F3, 0x3D, XK_F3},
    {VK_F4, 0x3E, XK_F4},
    {VK_F5, 0x3F, XK_F5},
    {VK_F6, 0x40, XK_F6},
    {VK_F7, 0x41, XK_F7},
    {VK_F8, 0x42, XK_F8},
    {VK_F9, 0x43, XK_F9},
    {VK_F10, 0x44, XK_F10},
    {VK_F11, 0x57, XK_F11},
    {VK_F12, 0x58, XK_F12},
    {VK_NUMLOCK, 0x45, XK_Num_Lock},
    {VK_SCROLL, 0x46, XK_Scroll_Lock},
    {VK_LSHIFT, 0x2A, XK_Shift_L},
    {VK_RSHIFT, 0x36, XK_Shift_R},
    {VK_LCONTROL, 0x1D, XK_Control_L},
    {VK_RCONTROL, 0x1D, XK_Control_R},
    {VK_LMENU, 0x38, XK_Alt_L},
    {VK_RMENU, 0x38, XK_Alt_R},
    {VK_OEM_1, 0x27, XK_semicolon},
    {VK_OEM_PLUS, 0x0D, XK_equal},
    {VK_OEM_COMMA, 0x33, XK_comma},
    {VK_OEM_MINUS, 0x0C, XK_minus},
    {VK_OEM_PERIOD, 0x34, XK_period},
    {VK_OEM_2, 0x35, XK_slash},
    {VK_OEM_3, 0x29, XK_grave},
    {VK_OEM_4, 0x1A, XK_bracketleft},
    {VK_OEM_5, 0x2B, XK_backslash},
    {VK_OEM_6, 0x1B, XK_bracketright},
    {VK_OEM_7, 0x28, XK_apostrophe},
    // Scan codes shared with a key above, which the reverse lookup prefers.
    {VK_PAUSE, 0x45, XK_Pause},
    {VK_DIVIDE, 0x35, XK_KP_Divide},
};

const TVkKey* FindVk(unsigned vk) {
    for (const TVkKey& k : VkKeys)
        if (k.Vk == vk) return &k;
    return nullptr;
}

// The one X connection of this unit and what it offers.
TXConnection KeyConn;
struct TKeyDisplay {
    Display* Dpy = nullptr; // KeyConn's, while it is usable
    bool Tried = false;     // an open was attempted since the last close
    bool HasXkb = false;
    bool HasXTest = false;
    Atom NumName = None, CapsName = None, ScrollName = None;
};
TKeyDisplay KD;

// Scroll Lock presses keybd_event has sent that the hook has not reported yet.
int PendingScrollPresses = 0;

// Nothing is selected, but keymap changes reach every client: read them so
// the queue does not grow and the keysym lookup stays in step.
void DrainEvents() {
    KeyConn.Drain();
}

// The display while the connection is usable; a lost one leaves the locks
// unread and the program running. An X error on it (a keymap without the
// indicator, a key the server refuses) is trapped by the connection.
Display* KeyDisplay() {
    if (KeyConn.IsOpen()) return KeyConn.Usable() ? KD.Dpy : nullptr;
    if (KD.Tried) return nullptr;
    KD.Tried = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    if (!KeyConn.Open(name)) return nullptr;
    Display* dpy = KD.Dpy = KeyConn.Dpy();
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    KD.HasXkb = XkbQueryExtension(dpy, &opcode, &event, &error, &major, &minor);
    int tev = 0, terr = 0, tmaj = 0, tmin = 0;
    KD.HasXTest = XTestQueryExtension(dpy, &tev, &terr, &tmaj, &tmin);
    KD.NumName = XInternAtom(dpy, "Num Lock", False);
    KD.CapsName = XInternAtom(dpy, "Caps Lock", False);
    KD.ScrollName = XInternAtom(dpy, "Scroll Lock", False);
    return dpy;
}

// The state of a named indicator; exists is false when the keymap has none.
bool IndicatorOn(Atom name, bool& exists) {
    Bool on = False;
    exists = XkbGetNamedIndicator(KD.Dpy, name, nullptr, &on, nullptr, nullptr);
    return exists && on;
}

// The locked modifiers stand in for a missing Caps Lock or Num Lock indicator.
bool ModifierLocked(KeySym lockSym) {
    XkbStateRec st{};
    if (XkbGetState(KD.Dpy, XkbUseCoreKbd, &st) != Success) return false;
    const unsigned mask = lockSym == XK_Caps_Lock ? LockMask : XkbKeysymToModifiers(KD.Dpy, lockSym);
    return mask != 0 && (st.locked_mods & mask) != 0;
}

bool ScrollIndicatorOn(bool& exists) {
    return IndicatorOn(KD.ScrollName, exists);
}

void SetScrollIndicator(bool on) {
    XkbSetNamedIndicator(KD.Dpy, KD.ScrollName, True, on, False, nullptr);
}

} // namespace

bool GetKeyboardState(std::uint8_t* lpKeyState) {
    std::memset(lpKeyState, 0, 256);
    if (!KeyDisplay() || !KD.HasXkb) return false;
    bool exists = false;
    bool num = IndicatorOn(KD.NumName, exists);
    if (!exists) num = ModifierLocked(XK_Num_Lock);
    bool caps = IndicatorOn(KD.CapsName, exists);
    if (!exists) caps = ModifierLocked(XK_Caps_Lock);
    const bool scroll = ScrollIndicatorOn(exists);
    if (KeyConn.Lost()) return false; // lost while reading: nothing was read
    lpKeyState[VK_NUMLOCK] = num ? 1 : 0;
    lpKeyState[VK_CAPITAL] = caps ? 1 : 0;
    lpKeyState[VK_SCROLL] = scroll ? 1 : 0;
    DrainEvents();
    return true;
}

unsigned MapVirtualKeyW(unsigned uCode, unsigned uMapType) {
    if (uMapType == MAPVK_VK_TO_VSC) {
        const TVkKey* k = FindVk(uCode);
        return k ? k->Scan : 0;
    }
    if (uMapType == MAPVK_VSC_TO_VK) {
        if (uCode == 0) return 0;
        for (const TVkKey& k : VkKeys) {
            if (k.Scan != uCode) continue;
            // This map type does not tell the left and right keys apart.
            if (k.Vk == VK_LSHIFT || k.Vk == VK_RSHIFT) return VK_SHIFT;
            if (k.Vk == VK_LCONTROL || k.Vk == VK_RCONTROL) return VK_CONTROL;
            if (k.Vk == VK_LMENU || k.Vk == VK_RMENU) return VK_MENU;
            return k.Vk;
        }
    }
    return 0;
}

void keybd_event(std::uint8_t bVk, std::uint8_t, std::uint32_t dwFlags, std::uintptr_t) {
    const TVkKey* k = FindVk(bVk);
    if (!k) return;
    Display* dpy = KeyDisplay();
    if (!dpy || !KD.HasXTest) return;
    KeySym sym = k->Sym;
    if (dwFlags & KEYEVENTF_EXTENDEDKEY) {
        if (bVk == VK_RETURN)
            sym = XK_KP_Enter;
        else if (bVk == VK_CONTROL)
            sym = XK_Control_R;
        else if (bVk == VK_MENU)
            sym = XK_Alt_R;
    }
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    const bool down = (dwFlags & KEYEVENTF_KEYUP) == 0;

    if (bVk == VK_SCROLL && down && KD.HasXkb) {
        // The press toggles Scroll Lock only where the keymap locks something
        // with it; otherwise the indicator is toggled by hand, once.
        bool exists = false;
        const bool before = ScrollIndicatorOn(exists);
        if (code != 0) {
            XTestFakeKeyEvent(dpy, code, True, CurrentTime);
            ++PendingScrollPresses;
        }
        bool after = before;
        if (exists) after = ScrollIndicatorOn(exists); // a round trip: the press has been processed
        if (exists && after == before) SetScrollIndicator(!before);
        XFlush(dpy);
        DrainEvents();
        return;
    }
    if (code == 0) return;
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
    XFlush(dpy);
}

void ScrollLockKeyDown() {
    if (PendingScrollPresses > 0) {
        --PendingScrollPresses;
        return;
    }
    if (!KeyDisplay() || !KD.HasXkb) return;
    Bool on = False;
    XkbIndicatorMapRec map{};
    if (!XkbGetNamedIndicator(KD.Dpy, KD.ScrollName, nullptr, &on, &map, nullptr)) return;
    // An indicator tied to modifiers, groups or controls follows the server's
    // own handling of the key.
    if (XkbIM_IsAuto(&map)) return;
    SetScrollIndicator(!on);
    XFlush(KD.Dpy);
    DrainEvents();
}

void CloseKeyStateDisplay() {
    KeyConn.Close();
    KD = TKeyDisplay{};
    PendingScrollPresses = 0;
}
