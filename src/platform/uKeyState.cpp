#include "platform/uKeyState.h"
#include "platform/uXConnection.h"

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

// clang-format off
constexpr TVkKey VkKeys[] = {
    {8, 0x0E, XK_BackSpace},   {9, 0x0F, XK_Tab},         {13, 0x1C, XK_Return},
    {16, 0x2A, XK_Shift_L},    {17, 0x1D, XK_Control_L},  {18, 0x38, XK_Alt_L},
    {20, 0x3A, XK_Caps_Lock},  {27, 0x01, XK_Escape},
    {32, 0x39, XK_space},      {33, 0x49, XK_Prior},      {34, 0x51, XK_Next},
    {35, 0x4F, XK_End},        {36, 0x47, XK_Home},       {37, 0x4B, XK_Left},
    {38, 0x48, XK_Up},         {39, 0x4D, XK_Right},      {40, 0x50, XK_Down},
    {44, 0x54, XK_Print},      {45, 0x52, XK_Insert},     {46, 0x53, XK_Delete},
    {48, 0x0B, XK_0},          {49, 0x02, XK_1},          {50, 0x03, XK_2},
    {51, 0x04, XK_3},          {52, 0x05, XK_4},          {53, 0x06, XK_5},
    {54, 0x07, XK_6},          {55, 0x08, XK_7},          {56, 0x09, XK_8},
    {57, 0x0A, XK_9},          {65, 0x1E, XK_a},          {66, 0x30, XK_b},
    {67, 0x2E, XK_c},          {68, 0x20, XK_d},          {69, 0x12, XK_e},
    {70, 0x21, XK_f},          {71, 0x22, XK_g},          {72, 0x23, XK_h},
    {73, 0x17, XK_i},          {74, 0x24, XK_j},          {75, 0x25, XK_k},
    {76, 0x26, XK_l},          {77, 0x32, XK_m},          {78, 0x31, XK_n},
    {79, 0x18, XK_o},          {80, 0x19, XK_p},          {81, 0x10, XK_q},
    {82, 0x13, XK_r},          {83, 0x1F, XK_s},          {84, 0x14, XK_t},
    {85, 0x16, XK_u},          {86, 0x2F, XK_v},          {87, 0x11, XK_w},
    {88, 0x2D, XK_x},          {89, 0x15, XK_y},          {90, 0x2C, XK_z},
    {91, 0x5B, XK_Super_L},    {92, 0x5C, XK_Super_R},    {93, 0x5D, XK_Menu},
    {96, 0x52, XK_KP_0},       {97, 0x4F, XK_KP_1},       {98, 0x50, XK_KP_2},
    {99, 0x51, XK_KP_3},       {100, 0x4B, XK_KP_4},      {101, 0x4C, XK_KP_5},
    {102, 0x4D, XK_KP_6},      {103, 0x47, XK_KP_7},      {104, 0x48, XK_KP_8},
    {105, 0x49, XK_KP_9},      {106, 0x37, XK_KP_Multiply}, {107, 0x4E, XK_KP_Add},
    {108, 0x00, XK_KP_Enter},  {109, 0x4A, XK_KP_Subtract}, {110, 0x53, XK_KP_Decimal},
    {112, 0x3B, XK_F1},        {113, 0x3C, XK_F2},
    {114, 0x3D, XK_F3},        {115, 0x3E, XK_F4},        {116, 0x3F, XK_F5},
    {117, 0x40, XK_F6},        {118, 0x41, XK_F7},        {119, 0x42, XK_F8},
    {120, 0x43, XK_F9},        {121, 0x44, XK_F10},       {122, 0x57, XK_F11},
    {123, 0x58, XK_F12},       {144, 0x45, XK_Num_Lock},  {145, 0x46, XK_Scroll_Lock},
    {160, 0x2A, XK_Shift_L},   {161, 0x36, XK_Shift_R},   {162, 0x1D, XK_Control_L},
    {163, 0x1D, XK_Control_R}, {164, 0x38, XK_Alt_L},     {165, 0x38, XK_Alt_R},
    {186, 0x27, XK_semicolon}, {187, 0x0D, XK_equal},     {188, 0x33, XK_comma},
    {189, 0x0C, XK_minus},     {190, 0x34, XK_period},    {191, 0x35, XK_slash},
    {192, 0x29, XK_grave},     {219, 0x1A, XK_bracketleft}, {220, 0x2B, XK_backslash},
    {221, 0x1B, XK_bracketright}, {222, 0x28, XK_apostrophe},
    // Scan codes shared with a key above, which the reverse lookup prefers.
    {19, 0x45, XK_Pause},      {111, 0x35, XK_KP_Divide},
};
// clang-format on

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
            if (k.Vk == 160 || k.Vk == 161) return 16;
            if (k.Vk == 162 || k.Vk == 163) return 17;
            if (k.Vk == 164 || k.Vk == 165) return 18;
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
        if (bVk == 13)
            sym = XK_KP_Enter;
        else if (bVk == 17)
            sym = XK_Control_R;
        else if (bVk == 18)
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
