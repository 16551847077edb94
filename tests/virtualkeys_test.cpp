// Windows virtual-key codes, scan codes and the extended flag for every
// physical key of a PC keyboard, as Windows reports them for a US keyboard.
#include "platform/base/uVirtualKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A key whose code is the same whether Num Lock is on or off. The pad keys that change with it are
// in PadRows.
struct TRow {
    // Esc has the Linux input code 1, so its keycode is 9.
    unsigned Keycode; // X keycode (Linux input code + 8)
    // Only names the key in a failure message; nothing is looked up by it.
    const char* Key;
    // Left and right modifiers have codes of their own: Shift is 160 on the left and 161 on the
    // right.
    int Vk;
    // The scan code alone does not tell two keys apart: Enter and the pad's Enter both have 0x1C,
    // and only Extended separates them.
    int Scan;
    // Part of the key's identity together with Scan: 0x45 is Num Lock with the flag and Pause
    // without it.
    bool Extended;
};

// The same key with Num Lock on and off reports the same scan code.
const TRow Rows[] = {
    {9, "Esc", 27, 0x01, false},          {10, "1", 49, 0x02, false},
    {11, "2", 50, 0x03, false},           {12, "3", 51, 0x04, false},
    {13, "4", 52, 0x05, false},           {14, "5", 53, 0x06, false},
    {15, "6", 54, 0x07, false},           {16, "7", 55, 0x08, false},
    {17, "8", 56, 0x09, false},           {18, "9", 57, 0x0A, false},
    {19, "0", 48, 0x0B, false},           {20, "-", 189, 0x0C, false},
    {21, "=", 187, 0x0D, false},          {22, "Backspace", 8, 0x0E, false},
    {23, "Tab", 9, 0x0F, false},          {24, "Q", 'Q', 0x10, false},
    {25, "W", 'W', 0x11, false},          {26, "E", 'E', 0x12, false},
    {27, "R", 'R', 0x13, false},          {28, "T", 'T', 0x14, false},
    {29, "Y", 'Y', 0x15, false},          {30, "U", 'U', 0x16, false},
    {31, "I", 'I', 0x17, false},          {32, "O", 'O', 0x18, false},
    {33, "P", 'P', 0x19, false},          {34, "[", 219, 0x1A, false},
    {35, "]", 221, 0x1B, false},          {36, "Enter", 13, 0x1C, false},
    {37, "Ctrl", 162, 0x1D, false},       {38, "A", 'A', 0x1E, false},
    {39, "S", 'S', 0x1F, false},          {40, "D", 'D', 0x20, false},
    {41, "F", 'F', 0x21, false},          {42, "G", 'G', 0x22, false},
    {43, "H", 'H', 0x23, false},          {44, "J", 'J', 0x24, false},
    {45, "K", 'K', 0x25, false},          {46, "L", 'L', 0x26, false},
    {47, ";", 186, 0x27, false},          {48, "'", 222, 0x28, false},
    {49, "`", 192, 0x29, false},          {50, "Shift", 160, 0x2A, false},
    {51, "\\", 220, 0x2B, false},         {52, "Z", 'Z', 0x2C, false},
    {53, "X", 'X', 0x2D, false},          {54, "C", 'C', 0x2E, false},
    {55, "V", 'V', 0x2F, false},          {56, "B", 'B', 0x30, false},
    {57, "N", 'N', 0x31, false},          {58, "M", 'M', 0x32, false},
    {59, ",", 188, 0x33, false},          {60, ".", 190, 0x34, false},
    {61, "/", 191, 0x35, false},          {62, "ShiftR", 161, 0x36, false},
    {63, "Num*", 106, 0x37, false},       {64, "Alt", 164, 0x38, false},
    {65, "Space", 32, 0x39, false},       {66, "CapsLock", 20, 0x3A, false},
    {67, "F1", 112, 0x3B, false},         {68, "F2", 113, 0x3C, false},
    {69, "F3", 114, 0x3D, false},         {70, "F4", 115, 0x3E, false},
    {71, "F5", 116, 0x3F, false},         {72, "F6", 117, 0x40, false},
    {73, "F7", 118, 0x41, false},         {74, "F8", 119, 0x42, false},
    {75, "F9", 120, 0x43, false},         {76, "F10", 121, 0x44, false},
    {77, "NumLock", 144, 0x45, true},     {78, "Scroll", 145, 0x46, false},
    {82, "Num-", 109, 0x4A, false},       {86, "Num+", 107, 0x4E, false},
    {94, "ISO <>", 226, 0x56, false},     {95, "F11", 122, 0x57, false},
    {96, "F12", 123, 0x58, false},        {104, "NumEnter", 13, 0x1C, true},
    {105, "CtrlR", 163, 0x1D, true},      {106, "Num/", 111, 0x35, true},
    {107, "PrtSc", 44, 0x37, true},       {108, "AltR", 165, 0x38, true},
    {110, "Home", 36, 0x47, true},        {111, "Up", 38, 0x48, true},
    {112, "PgUp", 33, 0x49, true},        {113, "Left", 37, 0x4B, true},
    {114, "Right", 39, 0x4D, true},       {115, "End", 35, 0x4F, true},
    {116, "Down", 40, 0x50, true},        {117, "PgDn", 34, 0x51, true},
    {118, "Ins", 45, 0x52, true},         {119, "Del", 46, 0x53, true},
    {121, "Mute", 173, 0x20, true},       {122, "Volume down", 174, 0x2E, true},
    {123, "Volume up", 175, 0x30, true},  {127, "Pause", 19, 0x45, false},
    {133, "Win", 91, 0x5B, true},         {134, "WinR", 92, 0x5C, true},
    {135, "Apps", 93, 0x5D, true},        {171, "Next track", 176, 0x19, true},
    {172, "Play/Pause", 179, 0x22, true}, {173, "Previous track", 177, 0x10, true},
    {174, "Stop", 178, 0x24, true},       {191, "F13", 124, 0x64, false},
    {192, "F14", 125, 0x65, false},       {193, "F15", 126, 0x66, false},
    {194, "F16", 127, 0x67, false},       {195, "F17", 128, 0x68, false},
    {196, "F18", 129, 0x69, false},       {197, "F19", 130, 0x6A, false},
    {198, "F20", 131, 0x6B, false},       {199, "F21", 132, 0x6C, false},
    {200, "F22", 133, 0x6D, false},       {201, "F23", 134, 0x6E, false},
    {202, "F24", 135, 0x76, false},
};

// A pad key with two codes, one for each Num Lock state. There is no Extended field because the
// tests expect the flag to be false in both states.
struct TPadRow {
    unsigned Keycode;
    const char* Key;
    int VkNumLock;    // Num Lock on
    int VkNavigation; // Num Lock off
    int Scan;
};

// Num7 is 103 with Num Lock on and 36, the code of Home, with it off; the scan code stays 0x47.
// The separate Home key in Rows has the same 36 and 0x47 but is extended. Pad keys with one code
// in both states, such as Num* and NumEnter, are in Rows.
const TPadRow PadRows[] = {
    {79, "Num7", 103, 36, 0x47}, {80, "Num8", 104, 38, 0x48}, {81, "Num9", 105, 33, 0x49},
    {83, "Num4", 100, 37, 0x4B}, {84, "Num5", 101, 12, 0x4C}, {85, "Num6", 102, 39, 0x4D},
    {87, "Num1", 97, 35, 0x4F},  {88, "Num2", 98, 40, 0x50},  {89, "Num3", 99, 34, 0x51},
    {90, "Num0", 96, 45, 0x52},  {91, "Num.", 110, 46, 0x53},
};

// Looks up each row under both Num Lock states and expects the same answer, then checks that
// IsNumLockDependent agrees. A pad key put into Rows by mistake would fail here.
TEST(VirtualKeys, EveryKeyReportsItsWindowsCodeWhateverNumLock) {
    for (const TRow& r : Rows)
        for (bool numLock : {false, true}) {
            // The checks below do not stop the loop, so the trace names the key and the Num Lock
            // state of each failure.
            SCOPED_TRACE(testing::Message()
                         << r.Key << " (keycode " << r.Keycode << ") Num Lock " << numLock);
            const TVirtualKey k = XKeycodeToVirtualKey(r.Keycode, numLock);
            EXPECT_EQ(k.Vk, r.Vk);
            EXPECT_EQ(k.Scan, r.Scan);
            EXPECT_EQ(k.Extended, r.Extended);
            EXPECT_FALSE(IsNumLockDependent(r.Keycode));
        }
}

// The counterpart for the pad: the code changes with Num Lock, while the scan code and the cleared
// extended flag do not.
TEST(VirtualKeys, PadReportsNavigationCodesWithoutExtendedFlagWhenNumLockIsOff) {
    for (const TPadRow& r : PadRows) {
        SCOPED_TRACE(r.Key);
        // The whole TVirtualKey is compared at once. The casts are needed because braces do not
        // allow an int variable to be narrowed to a byte.
        EXPECT_EQ(XKeycodeToVirtualKey(r.Keycode, true),
                  (TVirtualKey{std::uint8_t(r.VkNumLock), std::uint8_t(r.Scan), false}));
        EXPECT_EQ(XKeycodeToVirtualKey(r.Keycode, false),
                  (TVirtualKey{std::uint8_t(r.VkNavigation), std::uint8_t(r.Scan), false}));
        EXPECT_TRUE(IsNumLockDependent(r.Keycode));
    }
}

// Collects the keycodes of both tables and expects no code for the rest. A key newly added to the
// mapping therefore needs a row in one of the tables, or this test fails.
TEST(VirtualKeys, EveryOtherKeycodeHasNoCode) {
    std::set<unsigned> known;
    for (const TRow& r : Rows)
        known.insert(r.Keycode);
    for (const TPadRow& r : PadRows)
        known.insert(r.Keycode);
    // X keycodes run from 8 to 255; the loop goes below and above that, so numbers no keyboard
    // sends must also be answered, with no code.
    for (unsigned kc = 0; kc < 300; ++kc) {
        if (known.count(kc)) continue;
        SCOPED_TRACE(kc);
        // A Vk of 0 means that the keycode has no Windows code.
        EXPECT_EQ(XKeycodeToVirtualKey(kc, true).Vk, 0);
        EXPECT_EQ(XKeycodeToVirtualKey(kc, false).Vk, 0);
    }
}

// The way back is ambiguous: 13 comes from keycodes 36 and 104, and 36 comes from 110 and from pad
// 7 with Num Lock off. The key outside the pad has to win in such cases.
TEST(VirtualKeys, KeycodeOfAVirtualKeyIsTheMainBlockKey) {
    EXPECT_EQ(VirtualKeyToXKeycode(VK_LWIN), 133u);
    EXPECT_EQ(VirtualKeyToXKeycode(VK_RWIN), 134u);
    EXPECT_EQ(VirtualKeyToXKeycode(VK_RETURN), 36u); // not the pad Enter
    EXPECT_EQ(VirtualKeyToXKeycode(VK_HOME), 110u);  // not pad 7
    // Only the pad gives this code, so here the pad's keycode is the right answer.
    EXPECT_EQ(VirtualKeyToXKeycode(VK_NUMPAD7), 79u);
    // 0 means "none" in both directions, and a code that no key has, such as 0xFF, also gives 0.
    EXPECT_EQ(VirtualKeyToXKeycode(0), 0u);
    EXPECT_EQ(VirtualKeyToXKeycode(0xFF), 0u);
}

// Here there is no keycode, only the Qt key and its modifiers. Qt names the character typed, so
// "!" with Shift has to lead back to the US key "1", and only the keypad modifier tells pad keys
// from the others: Minus is 189 without it and 109 with it.
TEST(VirtualKeys, QtKeysWithoutKeycode) {
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Mods;
        // Empty braces in a row stand for a key without a Windows code, such as é.
        TVirtualKey Expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    const TCase cases[] = {
        {Qt::Key_Q, none, {'Q', 0x10, false}},
        {Qt::Key_0, none, {'0', 0x0B, false}},
        {Qt::Key_Exclam, Qt::ShiftModifier, {'1', 0x02, false}},
        {Qt::Key_F12, none, {123, 0x58, false}},
        {Qt::Key_F13, none, {124, 0x64, false}},
        {Qt::Key_Return, none, {13, 0x1C, false}},
        {Qt::Key_Enter, pad, {13, 0x1C, true}},
        {Qt::Key_Home, none, {36, 0x47, true}},
        {Qt::Key_Home, pad, {36, 0x47, false}}, // pad 7, Num Lock off
        {Qt::Key_7, pad, {103, 0x47, false}},   // pad 7, Num Lock on
        {Qt::Key_Clear, pad, {12, 0x4C, false}},
        {Qt::Key_Period, pad, {110, 0x53, false}},
        {Qt::Key_Delete, pad, {46, 0x53, false}},
        {Qt::Key_Slash, pad, {111, 0x35, true}},
        {Qt::Key_Asterisk, pad, {106, 0x37, false}},
        {Qt::Key_Minus, pad, {109, 0x4A, false}},
        {Qt::Key_Plus, pad, {107, 0x4E, false}},
        {Qt::Key_Minus, none, {189, 0x0C, false}},
        {Qt::Key_BraceLeft, Qt::ShiftModifier, {219, 0x1A, false}},
        {Qt::Key_Shift, none, {160, 0x2A, false}},
        {Qt::Key_Control, none, {162, 0x1D, false}},
        {Qt::Key_Alt, none, {164, 0x38, false}},
        {Qt::Key_Meta, none, {91, 0x5B, true}},
        {Qt::Key_Menu, none, {93, 0x5D, true}},
        {Qt::Key_NumLock, none, {144, 0x45, true}},
        {Qt::Key_Print, none, {44, 0x37, true}},
        {Qt::Key_Escape, none, {27, 0x01, false}},
        {Qt::Key_unknown, none, {}},
        {Qt::Key_Eacute, none, {}},
    };
    for (const TCase& c : cases) {
        // std::hex stays in force for the rest of the message, so the modifiers are printed in
        // hexadecimal too.
        SCOPED_TRACE(testing::Message()
                     << "Qt key 0x" << std::hex << c.Key << " modifiers 0x" << c.Mods.toInt());
        EXPECT_EQ(QtKeyToVirtualKey(c.Key, c.Mods), c.Expected);
    }
}

// With a keycode at hand the physical key decides and the character typed is ignored, so a key
// keeps its code on every layout. The Qt key counts in two cases only: to tell the Num Lock state
// on the pad, and when the keycode gives no code.
TEST(VirtualKeys, OwnWindowKeyEventsGoByThePhysicalKey) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    // A French layout: the key at US "Q" types "A", the one at US "A" types "Q".
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_A, none, 24).Vk, 'Q');
    // Keycode 38 is the US "A" key, whatever letter the layout puts on it.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Q, none, 38).Vk, 'A');
    // On a French layout the key at US "1" types "&" without Shift; it must still count as "1".
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Ampersand, none, 10).Vk, '1');
    // The pad: the Qt key tells the Num Lock state.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Home, pad, 79), (TVirtualKey{VK_HOME, 0x47, false}));
    // The same keycode as the line before; the digit instead of Home says that Num Lock is on.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_7, pad, 79), (TVirtualKey{VK_NUMPAD7, 0x47, false}));
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Delete, pad, 91).Vk, VK_DELETE);
    // Only Delete means Num Lock off for this key; a comma is not Delete, so the decimal code is
    // right.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Comma, pad, 91).Vk, VK_DECIMAL); // a German pad's "."
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Enter, pad, 104), (TVirtualKey{VK_RETURN, 0x1C, true}));
    // Qt has one key for both Shifts; keycode 62 shows that it is the right one.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_Shift, none, 62).Vk, VK_RSHIFT);
    // No keycode, or one without a code: the Qt key decides.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_A, none, 0).Vk, 'A');
    // Keycode 250 is in neither table, so F5 is taken from the Qt key: VK_F1 is 112, and 112 + 4
    // is 116, the code F5 has in Rows.
    EXPECT_EQ(QtKeyEventToVirtualKey(Qt::Key_F5, none, 250).Vk, VK_F1 + 4);
}

} // namespace
