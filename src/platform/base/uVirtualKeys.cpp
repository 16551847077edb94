/*
 * Translates keys between X keycodes, Windows virtual-key codes and Qt key codes, with one
 * constant table, KeyRows, as the source of scan codes and extended flags. A window's key event
 * enters at QtKeyEventToVirtualKey, which tries the keycode first and falls back to the Qt key
 * when that gives no code. The Qt path finds a Windows code or a pad keycode and then goes back
 * through the same table, so both paths describe a key alike. The tables are constexpr and nothing
 * here changes at run time, so the functions need no order of calls.
 */
#include "platform/base/uVirtualKeys.h"

#include <array>

namespace {

// One physical key. The same virtual-key code may stand in several rows (Enter in 36 and 104), but
// a keycode must stand in only one, since the index keeps a single row for each.
struct TKeyRow {
    std::uint8_t Keycode; // X keycode (evdev: Linux input code + 8)
    std::uint8_t Vk;      // code with Num Lock on, or the only code
    std::uint8_t Scan;    // set-1 scan code
    bool Extended;
    // Doubles as the mark of a Num Lock dependent key, so 0 must keep meaning that the key has one
    // code.
    std::uint8_t VkNumLockOff; // pad keys: code with Num Lock off; 0 for every other key
};

// The whole table, in keycode order.
constexpr TKeyRow KeyRows[] = {
    {9, VK_ESCAPE, 0x01, false, 0},
    {10, '1', 0x02, false, 0},
    {11, '2', 0x03, false, 0},
    {12, '3', 0x04, false, 0},
    {13, '4', 0x05, false, 0},
    {14, '5', 0x06, false, 0},
    {15, '6', 0x07, false, 0},
    {16, '7', 0x08, false, 0},
    {17, '8', 0x09, false, 0},
    {18, '9', 0x0A, false, 0},
    {19, '0', 0x0B, false, 0},
    {20, VK_OEM_MINUS, 0x0C, false, 0},
    {21, VK_OEM_PLUS, 0x0D, false, 0},
    {22, VK_BACK, 0x0E, false, 0},
    {23, VK_TAB, 0x0F, false, 0},
    {24, 'Q', 0x10, false, 0},
    {25, 'W', 0x11, false, 0},
    {26, 'E', 0x12, false, 0},
    {27, 'R', 0x13, false, 0},
    {28, 'T', 0x14, false, 0},
    {29, 'Y', 0x15, false, 0},
    {30, 'U', 0x16, false, 0},
    {31, 'I', 0x17, false, 0},
    {32, 'O', 0x18, false, 0},
    {33, 'P', 0x19, false, 0},
    {34, VK_OEM_4, 0x1A, false, 0},
    {35, VK_OEM_6, 0x1B, false, 0},
    {36, VK_RETURN, 0x1C, false, 0},
    {37, VK_LCONTROL, 0x1D, false, 0},
    {38, 'A', 0x1E, false, 0},
    {39, 'S', 0x1F, false, 0},
    {40, 'D', 0x20, false, 0},
    {41, 'F', 0x21, false, 0},
    {42, 'G', 0x22, false, 0},
    {43, 'H', 0x23, false, 0},
    {44, 'J', 0x24, false, 0},
    {45, 'K', 0x25, false, 0},
    {46, 'L', 0x26, false, 0},
    {47, VK_OEM_1, 0x27, false, 0},
    {48, VK_OEM_7, 0x28, false, 0},
    {49, VK_OEM_3, 0x29, false, 0},
    {50, VK_LSHIFT, 0x2A, false, 0},
    {51, VK_OEM_5, 0x2B, false, 0},
    {52, 'Z', 0x2C, false, 0},
    {53, 'X', 0x2D, false, 0},
    {54, 'C', 0x2E, false, 0},
    {55, 'V', 0x2F, false, 0},
    {56, 'B', 0x30, false, 0},
    {57, 'N', 0x31, false, 0},
    {58, 'M', 0x32, false, 0},
    {59, VK_OEM_COMMA, 0x33, false, 0},
    {60, VK_OEM_PERIOD, 0x34, false, 0},
    {61, VK_OEM_2, 0x35, false, 0},
    {62, VK_RSHIFT, 0x36, false, 0},
    {63, VK_MULTIPLY, 0x37, false, 0},
    {64, VK_LMENU, 0x38, false, 0},
    {65, VK_SPACE, 0x39, false, 0},
    {66, VK_CAPITAL, 0x3A, false, 0},
    {67, VK_F1 + 0, 0x3B, false, 0},
    {68, VK_F1 + 1, 0x3C, false, 0},
    {69, VK_F1 + 2, 0x3D, false, 0},
    {70, VK_F1 + 3, 0x3E, false, 0},
    {71, VK_F1 + 4, 0x3F, false, 0},
    {72, VK_F1 + 5, 0x40, false, 0},
    {73, VK_F1 + 6, 0x41, false, 0},
    {74, VK_F1 + 7, 0x42, false, 0},
    {75, VK_F1 + 8, 0x43, false, 0},
    {76, VK_F1 + 9, 0x44, false, 0},
    // Windows marks Num Lock extended, although the key sends no 0xE0.
    {77, VK_NUMLOCK, 0x45, true, 0},
    {78, VK_SCROLL, 0x46, false, 0},
    {79, VK_NUMPAD7, 0x47, false, VK_HOME},
    {80, VK_NUMPAD8, 0x48, false, VK_UP},
    {81, VK_NUMPAD9, 0x49, false, VK_PRIOR},
    {82, VK_SUBTRACT, 0x4A, false, 0},
    {83, VK_NUMPAD4, 0x4B, false, VK_LEFT},
    {84, VK_NUMPAD5, 0x4C, false, VK_CLEAR},
    {85, VK_NUMPAD6, 0x4D, false, VK_RIGHT},
    {86, VK_ADD, 0x4E, false, 0},
    {87, VK_NUMPAD1, 0x4F, false, VK_END},
    {88, VK_NUMPAD2, 0x50, false, VK_DOWN},
    {89, VK_NUMPAD3, 0x51, false, VK_NEXT},
    {90, VK_NUMPAD0, 0x52, false, VK_INSERT},
    {91, VK_DECIMAL, 0x53, false, VK_DELETE},
    {94, VK_OEM_102, 0x56, false, 0}, // the ISO key between left Shift and Z
    {95, VK_F1 + 10, 0x57, false, 0},
    {96, VK_F1 + 11, 0x58, false, 0},
    {104, VK_RETURN, 0x1C, true, 0}, // pad Enter
    {105, VK_RCONTROL, 0x1D, true, 0},
    {106, VK_DIVIDE, 0x35, true, 0},
    {107, VK_SNAPSHOT, 0x37, true, 0},
    {108, VK_RMENU, 0x38, true, 0},
    {110, VK_HOME, 0x47, true, 0},
    {111, VK_UP, 0x48, true, 0},
    {112, VK_PRIOR, 0x49, true, 0},
    {113, VK_LEFT, 0x4B, true, 0},
    {114, VK_RIGHT, 0x4D, true, 0},
    {115, VK_END, 0x4F, true, 0},
    {116, VK_DOWN, 0x50, true, 0},
    {117, VK_NEXT, 0x51, true, 0},
    {118, VK_INSERT, 0x52, true, 0},
    {119, VK_DELETE, 0x53, true, 0},
    {121, VK_VOLUME_MUTE, 0x20, true, 0},
    {122, VK_VOLUME_DOWN, 0x2E, true, 0},
    {123, VK_VOLUME_UP, 0x30, true, 0},
    // Pause sends E1 1D 45; Windows reports its scan code as 0x45, not extended.
    {127, VK_PAUSE, 0x45, false, 0},
    {133, VK_LWIN, 0x5B, true, 0},
    {134, VK_RWIN, 0x5C, true, 0},
    {135, VK_APPS, 0x5D, true, 0},
    {171, VK_MEDIA_NEXT_TRACK, 0x19, true, 0},
    {172, VK_MEDIA_PLAY_PAUSE, 0x22, true, 0},
    {173, VK_MEDIA_PREV_TRACK, 0x10, true, 0},
    {174, VK_MEDIA_STOP, 0x24, true, 0},
    {191, VK_F12 + 1, 0x64, false, 0}, // F13..F23
    {192, VK_F12 + 2, 0x65, false, 0},
    {193, VK_F12 + 3, 0x66, false, 0},
    {194, VK_F12 + 4, 0x67, false, 0},
    {195, VK_F12 + 5, 0x68, false, 0},
    {196, VK_F12 + 6, 0x69, false, 0},
    {197, VK_F12 + 7, 0x6A, false, 0},
    {198, VK_F12 + 8, 0x6B, false, 0},
    {199, VK_F12 + 9, 0x6C, false, 0},
    {200, VK_F12 + 10, 0x6D, false, 0},
    {201, VK_F12 + 11, 0x6E, false, 0},
    {202, VK_F24, 0x76, false, 0},
};

// Index by keycode, built once at compile time.
struct TKeyIndex {
    // Row number in KeyRows, or -1 for a keycode without a key. The 256 entries cover every value
    // Keycode can hold, so filling the index cannot write past its end.
    std::array<std::int16_t, 256> Row{};
    constexpr TKeyIndex() {
        // Needed before the loop: a zero left in place would read as row 0 and turn each unknown
        // keycode into Escape.
        Row.fill(-1);
        for (std::size_t i = 0; i < std::size(KeyRows); ++i)
            Row[KeyRows[i].Keycode] = std::int16_t(i);
    }
};
constexpr TKeyIndex KeyIndex;

// Constant-time lookup shared by both directions; nullptr when the keycode has no row.
const TKeyRow* RowOf(unsigned keycode) {
    // The size test must come first: keycode arrives as a full unsigned, and 300, say, would
    // otherwise index past the array.
    if (keycode >= KeyIndex.Row.size() || KeyIndex.Row[keycode] < 0) return nullptr;
    return &KeyRows[KeyIndex.Row[keycode]];
}

// Qt key code to the Windows code of the main block (no keypad modifier).
struct TQtKey {
    // A Qt::Key value; most non-character keys lie far above 255, so it cannot be narrowed to a
    // byte.
    int Key;
    std::uint8_t Vk;
};
// Qt names the character typed, so both characters of a US key lead to one code: Key_Exclam gives
// '1' just as Key_1 does. Letters, digits, F1 to F24 and Key_Enter are missing because
// QtKeyToVirtualKey handles them itself.
constexpr TQtKey QtKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_End, VK_END},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_Shift, VK_LSHIFT},
    {Qt::Key_Control, VK_LCONTROL},
    {Qt::Key_Alt, VK_LMENU},
    {Qt::Key_AltGr, VK_RMENU},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_VolumeMute, VK_VOLUME_MUTE},
    {Qt::Key_VolumeDown, VK_VOLUME_DOWN},
    {Qt::Key_VolumeUp, VK_VOLUME_UP},
    {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK},
    {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK},
    {Qt::Key_MediaStop, VK_MEDIA_STOP},
    {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE},
};

// Qt key codes of the numeric pad (keypad modifier set) to their X keycode.
struct TQtPadKey {
    int Key;
    std::uint8_t Keycode;
    // The Num Lock state the Qt key implies: Key_7 and Key_Home both lead to keycode 79, with true
    // and false. For the operators, Enter and Num Lock itself it has no effect, as their rows have
    // a single code.
    bool NumLock;
};
// Both Key_Period and Key_Comma lead to keycode 91, since some layouts put a comma on the pad's
// decimal key.
constexpr TQtPadKey QtPadKeys[] = {
    {Qt::Key_0, 90, true},         {Qt::Key_1, 87, true},       {Qt::Key_2, 88, true},
    {Qt::Key_3, 89, true},         {Qt::Key_4, 83, true},       {Qt::Key_5, 84, true},
    {Qt::Key_6, 85, true},         {Qt::Key_7, 79, true},       {Qt::Key_8, 80, true},
    {Qt::Key_9, 81, true},         {Qt::Key_Period, 91, true},  {Qt::Key_Comma, 91, true},
    {Qt::Key_Insert, 90, false},   {Qt::Key_End, 87, false},    {Qt::Key_Down, 88, false},
    {Qt::Key_PageDown, 89, false}, {Qt::Key_Left, 83, false},   {Qt::Key_Clear, 84, false},
    {Qt::Key_Right, 85, false},    {Qt::Key_Home, 79, false},   {Qt::Key_Up, 80, false},
    {Qt::Key_PageUp, 81, false},   {Qt::Key_Delete, 91, false}, {Qt::Key_Asterisk, 63, true},
    {Qt::Key_Minus, 82, true},     {Qt::Key_Plus, 86, true},    {Qt::Key_Enter, 104, true},
    {Qt::Key_Slash, 106, true},    {Qt::Key_NumLock, 77, true},
};

} // namespace

// Num Lock changes only the code, never the scan code or the extended flag. Keycode 79 gives
// VK_NUMPAD7 with it on and VK_HOME with it off, both with scan 0x47 and not extended; the
// separate Home key, 110, gives VK_HOME with 0x47 and extended, which is how the two stay
// distinguishable.
TVirtualKey XKeycodeToVirtualKey(unsigned keycode, bool numLock) {
    const TKeyRow* row = RowOf(keycode);
    // An unknown keycode yields Vk 0, which QtKeyEventToVirtualKey takes as the sign to try the Qt
    // key.
    if (!row) return {};
    std::uint8_t vk = (!numLock && row->VkNumLockOff) ? row->VkNumLockOff : row->Vk;
    return {vk, row->Scan, row->Extended};
}

bool IsNumLockDependent(unsigned keycode) {
    const TKeyRow* row = RowOf(keycode);
    return row && row->VkNumLockOff;
}

// A linear search over the Num Lock on codes only, so VK_HOME finds the separate Home key (110)
// and not pad 7 (79).
unsigned VirtualKeyToXKeycode(std::uint8_t vk) {
    if (vk == 0) return 0;
    // The first row wins: main-block Enter before pad Enter.
    for (const TKeyRow& row : KeyRows)
        if (row.Vk == vk) return row.Keycode;
    // No row has keycode 0, so it cannot be mistaken for a key.
    return 0;
}

// Tries the pad table, then pad Enter, then the main block. Only the keypad modifier is looked at;
// a pad key missing from QtPadKeys falls through and is treated as a main-block key.
TVirtualKey QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        for (const TQtPadKey& pad : QtPadKeys)
            if (pad.Key == qtKey) return XKeycodeToVirtualKey(pad.Keycode, pad.NumLock);
    }
    // Qt tells pad Enter (Key_Enter) from main Enter (Key_Return), so it goes to keycode 104 even
    // without the keypad modifier. The Num Lock argument does not matter for that row.
    if (qtKey == Qt::Key_Enter) return XKeycodeToVirtualKey(104, true);
    std::uint8_t vk = 0;
    // Qt and Windows both use the ASCII value for A to Z and 0 to 9, so the number is taken over
    // as it is. Function keys are consecutive in both: F13 becomes 0x70 + 12 = 0x7C.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        vk = std::uint8_t(qtKey);
    else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        vk = std::uint8_t(VK_F1 + (qtKey - Qt::Key_F1));
    else
        for (const TQtKey& k : QtKeys)
            if (k.Key == qtKey) vk = k.Vk;
    if (vk == 0) return {};
    // Goes back through the keycode to fetch scan code and extended flag: Key_Left gives VK_LEFT,
    // keycode 113, scan 0x4B, extended.
    if (const TKeyRow* row = RowOf(VirtualKeyToXKeycode(vk))) return {vk, row->Scan, row->Extended};
    // A code without a row would still be reported, with scan code 0.
    return {vk, 0, false};
}

TVirtualKey QtKeyEventToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, unsigned keycode) {
    if (keycode) {
        // Stays true for keys that ignore Num Lock, where either value gives the same result.
        bool numLock = true;
        // The state is read from what Qt made of the key: keycode 87 with Key_1 means on and gives
        // VK_NUMPAD1, with Key_End it means off and gives VK_END.
        if (IsNumLockDependent(keycode))
            numLock = (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || qtKey == Qt::Key_Period ||
                      qtKey == Qt::Key_Comma;
        // A keycode outside the table gives Vk 0 and does not end the search; the Qt key still
        // gets its chance below.
        if (TVirtualKey key = XKeycodeToVirtualKey(keycode, numLock); key.Vk) return key;
    }
    return QtKeyToVirtualKey(qtKey, modifiers);
}
